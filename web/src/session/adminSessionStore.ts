import { createStore } from "zustand/vanilla";
import { friendlyErrorText, isAuthFailure } from "../api/errors";
import type { SessionEnvironment } from "./sessionEnvironment";
import { isAdminSession, type Session } from "./sessionRecord";
import {
  ADMIN_LOGOUT_FAILED_TEXT,
  ADMIN_REFRESH_FAILED_TEXT,
  ADMIN_REFRESH_LOCK,
  changesOnly,
  createRetryTimer,
  keyProblemRecorder,
  LOGIN_FAILED_TEXT,
  PHONE_FAILED_TEXT,
  REGISTER_FAILED_TEXT,
  type SessionState,
  type SessionStore,
} from "./sessionState";

type Set = (partial: Partial<SessionState>) => void;
type Retry = ReturnType<typeof createRetryTimer>;

/** The administrator's refresh through the service's cookie, one at a time across tabs. */
export const lockedAdminRefresh = (env: SessionEnvironment) =>
  env.exclusive(ADMIN_REFRESH_LOCK, env.adminRefresh);

/** Refreshes an administrator session: an expired cookie signs out, another failure retries later. */
export async function refreshAdmin(env: SessionEnvironment, set: Set, retry: Retry): Promise<Session | null> {
  try {
    const session = await lockedAdminRefresh(env);
    retry.cancel();
    set({ session, error: null });
    return session;
  } catch (error) {
    if (isAuthFailure(error)) {
      retry.cancel();
      set({ session: null });
    } else {
      retry.arm();
    }
    return null;
  }
}

/** Signs the administrator out at the service; on failure the session stays with the reason shown. */
export async function logoutAdmin(env: SessionEnvironment, set: Set): Promise<void> {
  try {
    await env.adminLogout();
    set({ session: null, error: null });
  } catch (error) {
    set({ error: friendlyErrorText(error, ADMIN_LOGOUT_FAILED_TEXT) });
  }
}

const notOnThisRoute = (fallback: string, set: Set) => {
  set({ error: fallback });
  return Promise.reject(new Error("not available on the administration route"));
};

/**
 * The administration console's session: held in memory only and rebuilt from the service's cookie at
 * each start; it never publishes keys and never follows other tabs.
 */
export function createAdminSessionStore(
  env: SessionEnvironment,
  flushLogouts: () => Promise<number>,
): SessionStore {
  return createStore<SessionState>()((rawSet, get) => {
    const set = changesOnly(rawSet, get);
    const retry = createRetryTimer(env, () => void get().refresh());
    return {
      session: null,
      booting: true,
      error: null,
      keyProblem: null,

      boot: async () => {
        void flushLogouts();
        try {
          const session = await lockedAdminRefresh(env);
          set({ session, booting: false, error: null });
        } catch (error) {
          // An expired cookie simply means not signed in.
          const text = isAuthFailure(error) ? null : friendlyErrorText(error, ADMIN_REFRESH_FAILED_TEXT);
          set({ session: null, booting: false, error: text });
        }
      },

      login: async (login, password, totp = "") => {
        set({ error: null });
        try {
          set({ session: await env.adminLogin(login, password, totp) });
        } catch (error) {
          set({ error: friendlyErrorText(error, LOGIN_FAILED_TEXT) });
          throw error;
        }
      },
      register: () => notOnThisRoute(REGISTER_FAILED_TEXT, set),
      phoneLogin: () => notOnThisRoute(PHONE_FAILED_TEXT, set),

      applySession: (session) => {
        if (isAdminSession(session)) set({ session, error: null });
      },

      updateUser: (user) => {
        const current = get().session;
        if (current) set({ session: { ...current, user } });
      },

      logout: async () => {
        retry.cancel();
        if (get().session) await logoutAdmin(env, set);
        else await flushLogouts();
      },

      refresh: async () => (get().session ? refreshAdmin(env, set, retry) : null),
      followStoredSession: () => {},
      recordKeyProblem: keyProblemRecorder(get, set),
    };
  });
}
