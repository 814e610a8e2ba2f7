// Steps 1 and 2 (slot namespace, legacy keys) run in this import; it must stay the first one.
import "./app/confineStorage";
import "./styles/base.css";
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { registerServiceWorker } from "./app/serviceWorker";
import { applyTheme, readTheme } from "./app/theme";
import { wirePage } from "./app/wiring";
import { LanguageProvider } from "./i18n/LanguageProvider";
import { pageLanguagePacks } from "./i18n/pageEnvironment";

// Asked for first, so the start language's dictionary downloads while the rest starts; the root view
// waits for it and shows its failure itself.
pageLanguagePacks();

if (import.meta.env.DEV) await import("preact/debug");

const { sessionStore } = wirePage();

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
