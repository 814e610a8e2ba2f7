import { defaultDesktopServiceOrigin, serviceOrigin, webAppAddress } from "../config";
import { isDesktopHost } from "./platform";

/** Where the service and the page are; read from the build settings and the window unless given. */
export interface UrlSettings {
  /** The configured service origin, or "" for the page's own origin. */
  serviceOrigin: string;
  desktop: boolean;
  /** The page's origin ("" when there is no page, as in Node). */
  pageOrigin: string;
  webAppAddress: string;
}

export function currentUrlSettings(): UrlSettings {
  const desktop = isDesktopHost();
  return {
    serviceOrigin: serviceOrigin || (desktop ? defaultDesktopServiceOrigin : ""),
    desktop,
    pageOrigin: typeof location === "undefined" ? "" : location.origin,
    webAppAddress,
  };
}

const PASSES_UNCHANGED = /^([a-z]+:\/\/|\/\/|blob:|data:)/i;

/** A path becomes a URL of the service; absolute URLs (and blob:/data:) pass unchanged. */
export function resolveServiceUrl(value: string, settings: UrlSettings = currentUrlSettings()): string {
  if (PASSES_UNCHANGED.test(value) || !settings.serviceOrigin) return value;
  return new URL(value, `${settings.serviceOrigin}/`).href;
}

function schemeAndHost(url: URL): string {
  return `${url.protocol}//${url.host}`;
}

/**
 * Whether a resolved request URL goes to the service (or to the page's own origin when no service origin is
 * set). Only such requests may carry the bearer token: absolute URLs pass resolution unchanged.
 */
export function isServiceUrl(resolved: string, settings: UrlSettings = currentUrlSettings()): boolean {
  const expected = settings.serviceOrigin || settings.pageOrigin;
  if (!expected) return false;
  try {
    const base = new URL(`${expected}/`);
    return schemeAndHost(new URL(resolved, base)) === schemeAndHost(base);
  } catch {
    return false;
  }
}

/** The live connection's URL: "wss:" over an "https:" origin, "ws:" otherwise. */
export function webSocketUrl(path = "/v1/ws", settings: UrlSettings = currentUrlSettings()): string {
  const url = new URL(path, `${settings.serviceOrigin || settings.pageOrigin}/`);
  // Built by hand: URL refuses to switch a non-special scheme (the desktop page's) to "ws:".
  const scheme = url.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${url.host}${url.pathname}${url.search}`;
}

/** A shareable address of the web messenger carrying the given query (sticker packs, group invites). */
export function webAppUrl(
  query: Record<string, string> | URLSearchParams,
  settings: UrlSettings = currentUrlSettings(),
): string {
  const base =
    settings.webAppAddress ||
    (settings.desktop ? `${settings.serviceOrigin}/web/` : `${settings.pageOrigin}/`);
  const url = new URL(base, settings.pageOrigin ? `${settings.pageOrigin}/` : undefined);
  url.search = new URLSearchParams(query).toString();
  return url.href;
}
