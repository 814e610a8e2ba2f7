import { detectPlatform, isNarrowLayout } from "../../api/platform";

export type AuthTab = "phone" | "qr" | "user";

export const AUTH_TABS: readonly AuthTab[] = ["phone", "qr", "user"];

/** Phones start on the phone form; desktops on the QR code that a signed-in phone approves. */
export function initialAuthTab(
  narrow: boolean = isNarrowLayout(),
  platform: string = detectPlatform(),
): AuthTab {
  return narrow || platform === "android" || platform === "ios" ? "phone" : "qr";
}
