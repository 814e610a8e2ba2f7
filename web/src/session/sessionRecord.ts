import { SESSION_STORAGE_KEY } from "../api/session";
import { isPendingLogout } from "../slots/pendingLogouts";
import { type KeyValueStorage, localStorageIfUsable } from "../slots/platformStorage";

export const SESSION_KEY = SESSION_STORAGE_KEY;

export interface SessionUser {
  id: string;
  username?: string;
  display_name?: string;
  email?: string;
  is_admin?: boolean;
  credentials_set?: boolean;
  credentials_expired?: boolean;
  credentials_until?: string;
  [field: string]: unknown;
}

export interface Session {
  access_token: string;
  /** The empty text for administrator sessions. */
  refresh_token: string;
  user: SessionUser;
  device_id: string;
  auth_mode?: "admin_cookie";
}

export const isAdminSession = (session: Session | null | undefined): boolean =>
  session?.auth_mode === "admin_cookie";

/** The reply of every device sign-in: the device id arrives nested. */
export interface SignInReply {
  access_token: string;
  refresh_token: string;
  user: SessionUser;
  device: { id: string };
}

export function sessionFromSignIn(reply: SignInReply): Session {
  return {
    access_token: reply.access_token,
    refresh_token: reply.refresh_token,
    user: reply.user,
    device_id: reply.device?.id,
  };
}

/** Administrator sessions live in memory only; the cookie stands in for the refresh token. */
export function adminSessionFrom(reply: {
  access_token: string;
  user: SessionUser;
  device_id: string;
}): Session {
  return {
    access_token: reply.access_token,
    refresh_token: "",
    user: reply.user,
    device_id: reply.device_id,
    auth_mode: "admin_cookie",
  };
}

/**
 * The user session stored for this slot. An administrator record (older versions stored them) and a
 * record whose refresh token is queued for logout are removed, so a half-finished sign-out never
 * comes back.
 */
export function loadStoredSession(
  storage: KeyValueStorage | undefined = localStorageIfUsable(),
): Session | null {
  let parsed: unknown;
  try {
    const text = storage?.getItem(SESSION_KEY);
    if (!text) return null;
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const session = parsed as Session;
  if (isAdminSession(session) || isPendingLogout(session.refresh_token, storage)) {
    try {
      storage?.removeItem(SESSION_KEY);
    } catch {
      // Still treated as signed out; the next load tries again.
    }
    return null;
  }
  return session;
}

/** Stores a user session or removes the stored one; an administrator session leaves storage untouched. */
export function storeSession(
  session: Session | null | undefined,
  storage: KeyValueStorage | undefined = localStorageIfUsable(),
): void {
  if (session && isAdminSession(session)) return;
  try {
    if (session) storage?.setItem(SESSION_KEY, JSON.stringify(session));
    else storage?.removeItem(SESSION_KEY);
  } catch {
    // Storage refused: this page keeps the session in memory.
  }
}
