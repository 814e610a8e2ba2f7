// Small platform facts that requests carry and that screens read.

export type Platform = "web" | "windows" | "macos" | "linux" | "ios" | "android";

/** The name under which the desktop host injects its command bridge into every page of the app scheme. */
export const HOST_BRIDGE_NAME = "__zelkHost";

/** True inside the desktop host, where the host's command-bridge object is present in the window. */
export function isDesktopHost(): boolean {
  const scope = globalThis as Record<string, unknown>;
  return scope[HOST_BRIDGE_NAME] !== undefined && scope[HOST_BRIDGE_NAME] !== null;
}

function currentUserAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function detectPlatform(
  userAgent: string = currentUserAgent(),
  desktop: boolean = isDesktopHost(),
): Platform {
  if (desktop) {
    if (/macintosh|mac os x/i.test(userAgent)) return "macos";
    if (/linux/i.test(userAgent) && !/android/i.test(userAgent)) return "linux";
    return "windows";
  }
  if (/iphone|ipad|ipod/i.test(userAgent)) return "ios";
  if (/android/i.test(userAgent)) return "android";
  return "web";
}

const DEVICE_LABELS: Record<Platform, string> = {
  web: "Web Zelk",
  windows: "Windows Zelk",
  macos: "macOS Zelk",
  linux: "Linux Zelk",
  ios: "iOS Zelk",
  android: "Android Zelk",
};

/** The label a device signs in with (sent as `device_name`). */
export function deviceLabel(platform: Platform = detectPlatform()): string {
  return DEVICE_LABELS[platform] ?? DEVICE_LABELS.web;
}

const DISPLAY_NAMES: Record<string, string> = {
  ios: "iPhone",
  android: "Android",
  macos: "Mac",
  windows: "Windows",
  linux: "Linux",
};

/** How a device's platform reads in device lists. */
export function platformDisplayName(platform: string | null | undefined): string {
  return (platform && Object.hasOwn(DISPLAY_NAMES, platform) ? DISPLAY_NAMES[platform] : undefined) ?? "Web";
}

/** The phone layout: the sign-in screen and the shell switch on it. */
export function isNarrowLayout(): boolean {
  return typeof matchMedia === "function" && matchMedia("(max-width: 899px)").matches;
}

/** Folds a text for local searches so that Turkish "İ", "I", "ı" and "i" meet. */
export function foldForSearch(text: string): string {
  return text.toLowerCase().replaceAll("\u0307", "").replaceAll("ı", "i");
}
