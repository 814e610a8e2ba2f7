import { h, render } from "preact";
import { ProxyPanel } from "../../src/screens/proxy/ProxyPanel";

/** Replaces the page's content with the proxy panel alone, in the full or the compact form. */
export function mountProxyPanel(compact: boolean): void {
  const element = document.createElement("div");
  element.id = "proxy-under-test";
  document.body.replaceChildren(element);
  render(h(ProxyPanel, { compact }), element);
}
