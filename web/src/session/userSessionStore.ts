import { createStore } from "zustand/vanilla";
import { friendlyErrorText } from "../api/errors";
import { sameUserAndDevice } from "../api/session";
import { dropPendingLogout, queuePendingLogout } from "../slots/pendingLogouts";
import { logoutAdmin, refreshAdmin } from "./adminSessionStore";
import { afterFailedRefresh, type RefreshOutcome, refreshProcedure } from "./lockedRefresh";
import type { SessionEnvironment } from "./sessionEnvironment";
import { isAdminSession, loadStoredSession, type Session, storeSession } from "./sessionRecord";
import {
  changesOnly,
  createRetryTimer,
  keyProblemRecorder,
  LOGIN_FAILED_TEXT,
  LOGOUT_FAILED_TEXT,
  LOGOUT_PENDING_TEXT,
  PHONE_FAILED_TEXT,
  REGISTER_FAILED_TEXT,
  SESSION_REFRESH_LOCK,
  type SessionState,
  type SessionStore,
} from "./sessionState";

/** The user session of this tab's account slot: stored, refreshed across tabs, and followed between them. */
export function createUserSessionStore(
  env: SessionEnvironment,
  flushLogouts: () => Promise<number>,
): SessionStore {
  const load = () => loadStoredSession(env.storage());
  const save = (session: Session | null) => storeSession(session, env.storage());
  const settled = () => env.vaultReady().catch(() => undefined);

  const lockedRefresh = (current: Session): Promise<RefreshOutcome> =>
    env.exclusive(SESSION_REFRESH_LOCK, () =>
      refreshProcedure(current, {
        loadStoredSession: load,
        storeSession: save,
        refreshSession: env.refreshSession,
        handovers: env.handovers,
      }),
    );

  return createStore<SessionState>()((rawSet, get) => {
    const set = changesOnly(rawSet, get);
    const retry = createRetryTimer(env, () => void get().refresh());

    const publishKeys = async (session: Session) => {
      const problem = await env.postSignIn(session);
      set({ keyProblem: problem ?? null });
    };

    /** A sign-in action: `error` is cleared first, and set to the failure's text when it fails. */
    const signInAction = async (fallback: string, signIn: () => Promise<Session>) => {
      set({ error: null });
      try {
        await settled();
        const session = await signIn();
        await publishKeys(session);
        set({ session });
      } catch (error) {
        set({ error: friendlyErrorText(error, fallback) });
        throw error;
      }
    };

    const logout = async () => {
      retry.cancel();
      const session = get().session;
      if (!session) {
        await flushLogouts();
        return;
      }
      if (isAdminSession(session)) return logoutAdmin(env, set);
      const queued = queuePendingLogout(session.refresh_token, env.storage());
      if (!queued) {
        try {
          await env.revokeRefreshToken(session.refresh_token);
        } catch (error) {
          set({ error: friendlyErrorText(error, LOGOUT_FAILED_TEXT) });
          return;
        }
      }
      await env.clearUserLocalState(session.user?.id ?? "").catch(() => undefined);
      save(null);
      set({ session: null, error: null, keyProblem: null });
      if (!queued) return;
      try {
        await env.revokeRefreshToken(session.refresh_token);
        dropPendingLogout(session.refresh_token, env.storage());
      } catch {
        // Stays queued: the next start, "online" event or logout without a session revokes it.
        set({ error: LOGOUT_PENDING_TEXT });
      }
    };

    const boot = async () => {
      void flushLogouts();
      await settled();
      const stored = load();
      if (!stored) {
        set({ session: null, booting: false });
        return;
      }
      let outcome: RefreshOutcome;
      try {
        outcome = await lockedRefresh(stored);
      } catch (error) {
        const decision = afterFailedRefresh(stored, load(), error);
        if (decision.kind === "retry") {
          // Offline or the service is down: start with the stored session and try again later.
          set({ session: decision.session, booting: false });
          retry.arm();
          return;
        }
        retry.cancel();
        if (decision.kind === "adopt") {
          await publishKeys(decision.session);
          set({ session: decision.session, booting: false, error: null });
          return;
        }
        if (decision.kind === "expired") save(null);
        set({ session: null, booting: false });
        return;
      }
      if (outcome.kind === "signed-out") {
        set({ session: null, booting: false });
        return;
      }
      await publishKeys(outcome.session);
      set({ session: outcome.session, booting: false, error: null });
    };

    const refresh = async (): Promise<Session | null> => {
      const current = get().session;
      if (!current) return null;
      if (isAdminSession(current)) return refreshAdmin(env, set, retry);
      try {
        const outcome = await lockedRefresh(current);
        retry.cancel();
        const session = outcome.kind === "signed-out" ? null : outcome.session;
        set({ session });
        return session;
      } catch (error) {
        const decision = afterFailedRefresh(current, load(), error);
        if (decision.kind === "retry") {
          retry.arm();
          return null;
        }
        if (decision.kind === "expired") {
          await logout();
          return null;
        }
        retry.cancel();
        const session = decision.kind === "adopt" ? decision.session : null;
        set({ session });
        return session;
      }
    };

    return {
      session: load(),
      booting: true,
      error: null,
      keyProblem: null,
      boot,
      login: (login, password) => signInAction(LOGIN_FAILED_TEXT, () => env.passwordLogin(login, password)),
      register: (username, password, displayName, email = "", emailCode = "") =>
        signInAction(REGISTER_FAILED_TEXT, () =>
          env.registerAccount(username, password, displayName, email, emailCode),
        ),
      phoneLogin: (phone, code, displayName = "", sessionInfo = "", pin = "") =>
        signInAction(PHONE_FAILED_TEXT, () => env.phoneSignIn(phone, code, displayName, sessionInfo, pin)),

      applySession: (session) => {
        if (isAdminSession(session)) {
          set({ session, error: null });
          return;
        }
        save(session);
        set({ session, error: null });
        void settled().then(() => publishKeys(session));
      },

      updateUser: (user) => {
        const current = get().session;
        if (!current) return;
        const next = { ...current, user };
        set({ session: next });
        if (!isAdminSession(next)) save(next);
      },

      logout,
      refresh,

      followStoredSession: () => {
        const current = get().session;
        const stored = load();
        if (!stored && !current) return;
        retry.cancel();
        if (sameUserAndDevice(stored, current)) {
          set({ session: stored, error: null });
          return;
        }
        set({ session: null, booting: false });
        if (stored) env.reload();
      },

      recordKeyProblem: keyProblemRecorder(get, set),
    };
  });
}
