import { createStore, type StoreApi } from "zustand/vanilla";
import { apiRequest } from "../api/request";
import { isAdminRoute } from "../app/routes";
import { flushPendingLogouts, isPendingLogout } from "../slots/pendingLogouts";
import { type KeyValueStorage, localStorageIfUsable } from "../slots/platformStorage";

export const SESSION_KEY = "zelk.session";

export interface SessionUser {
  id: string;
  username?: string;
  display_name?: string;
  is_admin?: boolean;
  credentials_set?: boolean;
  [field: string]: unknown;
}

export interface Session {
  access_token: string;
  refresh_token: string;
  user: SessionUser;
  device_id: string;
  auth_mode?: "admin_cookie";
}

export interface SessionState {
  session: Session | null;
  booting: boolean;
  error: string | null;
  boot(): Promise<void>;
  refresh(): Promise<Session | null>;
}

export type SessionStore = StoreApi<SessionState>;

/** The user session stored for this slot; an administrator session or one queued for logout is discarded. */
export function loadStoredSession(
  storage: KeyValueStorage | undefined = localStorageIfUsable(),
): Session | null {
  try {
    const text = storage?.getItem(SESSION_KEY);
    if (!text) return null;
    const parsed = JSON.parse(text) as Session | null;
    if (!parsed || typeof parsed !== "object") return null;
    if (parsed.auth_mode === "admin_cookie" || isPendingLogout(parsed.refresh_token, storage)) {
      storage?.removeItem(SESSION_KEY);
      return null;
    }
    return parsed;
  } catch {
    return null;
  }
}

/** Revokes a refresh token at the service; kept alive so a closing page still sends it. */
export async function revokeRefreshToken(token: string): Promise<void> {
  if (!token) return;
  await apiRequest("/v1/auth/logout", {
    method: "POST",
    body: JSON.stringify({ refresh_token: token }),
    keepalive: true,
  });
}

let runningFlush: Promise<number> | undefined;

/** Revokes the queued logouts of this slot; concurrent calls share the running flush. */
export function flushQueuedLogouts(): Promise<number> {
  runningFlush ??= flushPendingLogouts(revokeRefreshToken).finally(() => {
    runningFlush = undefined;
  });
  return runningFlush;
}

export function createSessionStore(adminRoute: boolean = isAdminRoute()): SessionStore {
  return createStore<SessionState>()((set, get) => ({
    session: adminRoute ? null : loadStoredSession(),
    booting: true,
    error: null,
    // Boots with the stored session as it is; token refresh hooks in here.
    boot: async () => {
      void flushQueuedLogouts();
      set({ booting: false });
    },
    refresh: async () => get().session,
  }));
}

/** The store of this page life; the root view and every signed-in screen read the session from it. */
export const sessionStore: SessionStore = createSessionStore();

/**
 * Follows sign-ins, refreshes and sign-outs that other tabs of this slot store: the same user and device
 * are adopted, another account reloads the page, a removed session signs this tab out.
 */
export function followSessionsOfOtherTabs(
  store: SessionStore,
  adminRoute: boolean = isAdminRoute(),
  win: Window = window,
): () => void {
  const onStorage = (event: StorageEvent) => {
    if (adminRoute || event.key !== SESSION_KEY) return;
    const current = store.getState().session;
    const stored = loadStoredSession();
    if (stored && current && stored.user?.id === current.user?.id && stored.device_id === current.device_id) {
      store.setState({ session: stored, error: null });
    } else if (stored) {
      store.setState({ session: null, booting: false });
      win.location.reload();
    } else if (current) {
      store.setState({ session: null, booting: false });
    }
  };
  win.addEventListener("storage", onStorage);
  return () => win.removeEventListener("storage", onStorage);
}
