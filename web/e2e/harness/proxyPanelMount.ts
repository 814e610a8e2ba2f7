import { h, render } from "preact";
import { LanguageProvider } from "../../src/i18n/LanguageProvider";
import { ProxyPanel } from "../../src/screens/proxy/ProxyPanel";

/** Replaces the page's content with the proxy panel alone, in the full or the compact form, in the page's language. */
export function mountProxyPanel(compact: boolean): void {
  const element = document.createElement("div");
  element.id = "proxy-under-test";
  document.body.replaceChildren(element);
  render(h(LanguageProvider, null, h(ProxyPanel, { compact })), element);
}
