import { HOST_BRIDGE_NAME, isDesktopHost } from "./platform";

/** The host's command bridge: the promise rejects with the host's error value exactly as given. */
export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** The bridge operation of the host's link opener; it takes the URL as `url`. */
export const OPEN_URL_COMMAND = "opener.open";
export const NOTIFY_INCOMING_CALL_COMMAND = "notify_incoming_call";

/** The bridge object, or nothing outside the desktop host (never call a command there). */
export function hostBridge(): HostBridge | undefined {
  if (!isDesktopHost()) return undefined;
  const candidate = (globalThis as Record<string, unknown>)[HOST_BRIDGE_NAME] as Partial<HostBridge>;
  return typeof candidate.invoke === "function" ? (candidate as HostBridge) : undefined;
}

async function invokeSucceeded(command: string, args: Record<string, unknown>): Promise<boolean> {
  const bridge = hostBridge();
  if (!bridge) return false;
  try {
    await bridge.invoke(command, args);
    return true;
  } catch {
    return false;
  }
}

/** Opens an http(s) link in the user's browser through the host; false outside the host or on any failure. */
export async function openExternal(url: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return false;
  return invokeSucceeded(OPEN_URL_COMMAND, { url: parsed.href });
}

/** Raises the desktop notification for an incoming call (or a message while the window is hidden). */
export function notifyIncomingCall(title: string, body: string): Promise<boolean> {
  return invokeSucceeded(NOTIFY_INCOMING_CALL_COMMAND, { title, body });
}
