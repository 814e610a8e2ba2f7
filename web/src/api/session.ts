import { isPendingLogout } from "../slots/pendingLogouts";
import { SessionRequestBoundaryError } from "./errors";

/** The members of a session record that the request layer reads. */
export interface ApiSession {
  access_token: string;
  refresh_token?: string;
  user?: { id?: string } | null;
  device_id?: string;
  auth_mode?: string;
}

export const SESSION_STORAGE_KEY = "zelk.session";

export function isAdminSession(session: ApiSession | null | undefined): boolean {
  return session?.auth_mode === "admin_cookie";
}

/** True when both records are sessions of one user on one device (tokens may differ). */
export function sameUserAndDevice(
  a: ApiSession | null | undefined,
  b: ApiSession | null | undefined,
): boolean {
  return !!a && !!b && a.user?.id === b.user?.id && a.device_id === b.device_id;
}

export function isUserSession(session: ApiSession | null | undefined): boolean {
  return !!session && !isAdminSession(session);
}

/**
 * The session stored for this tab's account slot, as any tab last wrote it; nothing when absent, unreadable
 * or already queued for logout. The request layer only reads it (the session loader cleans up).
 */
export function readStoredSession(): ApiSession | undefined {
  try {
    const text = globalThis.localStorage?.getItem(SESSION_STORAGE_KEY);
    if (!text) return undefined;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== "object" || parsed === null) return undefined;
    const session = parsed as ApiSession;
    return session.refresh_token && isPendingLogout(session.refresh_token) ? undefined : session;
  } catch {
    return undefined;
  }
}

/**
 * The access token an operation built for `captured` may send now, given the stored session: the freshest
 * token of the same user and device, or a boundary error when the session ended or changed hands.
 */
export function tokenForRequest(captured: ApiSession, stored: ApiSession | null | undefined): string {
  if (isAdminSession(captured)) {
    if (!captured.access_token) throw new SessionRequestBoundaryError("session_missing");
    return captured.access_token;
  }
  if (!stored?.access_token || !stored.user?.id || !stored.device_id) {
    throw new SessionRequestBoundaryError("session_missing");
  }
  if (
    !captured.user?.id ||
    !captured.device_id ||
    !sameUserAndDevice(captured, stored) ||
    isAdminSession(stored)
  ) {
    throw new SessionRequestBoundaryError("session_changed");
  }
  return stored.access_token;
}
