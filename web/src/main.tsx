// Steps 1 and 2 (slot namespace, legacy keys) run in this import; it must stay the first one.
import "./app/confineStorage";
import "./styles/base.css";
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { isAdminRoute } from "./app/routes";
import { registerServiceWorker } from "./app/serviceWorker";
import { applyTheme, readTheme } from "./app/theme";
import { loadBuiltInDictionaries } from "./i18n/builtInLoading";
import { LanguageProvider } from "./i18n/LanguageProvider";
import { followSessionEvents } from "./session/sessionFollowers";
import { startPageSession } from "./session/sessionStore";

// Asked for first, so the dictionaries download while the rest starts; the root view waits for them and
// shows their failure itself.
loadBuiltInDictionaries().catch(() => {});

if (import.meta.env.DEV) await import("preact/debug");

const adminRoute = isAdminRoute();
const pageSession = startPageSession(adminRoute);
followSessionEvents(pageSession.store, pageSession.flushLogouts, adminRoute);

applyTheme(readTheme());

const root = document.getElementById("root");
if (root) {
  render(
    <LanguageProvider>
      <AppRoot store={pageSession.store} />
    </LanguageProvider>,
    root,
  );
}

registerServiceWorker();
