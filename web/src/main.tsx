// Steps 1 and 2 (slot namespace, legacy keys) run in this import; it must stay the first one.
import "./app/confineStorage";
import "./styles/base.css";
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { isAdminRoute } from "./app/routes";
import { registerServiceWorker } from "./app/serviceWorker";
import { applyTheme, readTheme } from "./app/theme";
import { LanguageProvider } from "./i18n/LanguageProvider";
import { pageLanguagePacks } from "./i18n/pageEnvironment";
import { followSessionEvents } from "./session/sessionFollowers";
import { flushQueuedLogouts, sessionStore } from "./session/sessionStore";

// Asked for first, so the start language's dictionary downloads while the rest starts; the root view
// waits for it and shows its failure itself.
pageLanguagePacks();

if (import.meta.env.DEV) await import("preact/debug");

followSessionEvents(sessionStore, flushQueuedLogouts, isAdminRoute());

applyTheme(readTheme());

const root = document.getElementById("root");
if (root) {
  render(
    <LanguageProvider>
      <AppRoot store={sessionStore} />
    </LanguageProvider>,
    root,
  );
}

registerServiceWorker();
