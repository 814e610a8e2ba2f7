import { isDesktopHost } from "../api/platform";

/** Plain browsers get the web-push worker once the page has loaded; the desktop host never does. */
export function registerServiceWorker(win: Window = window): void {
  if (isDesktopHost()) return;
  const container = win.navigator.serviceWorker;
  if (!container) return;
  win.addEventListener("load", () => {
    container.register("./sw.js").catch(() => undefined);
  });
}
