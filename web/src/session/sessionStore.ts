import { createStore, type StoreApi } from "zustand/vanilla";
import { friendlyErrorText, isAuthFailure } from "../api/errors";
import { isAdminRoute } from "../app/routes";
import { dropPendingLogout, flushPendingLogouts, queuePendingLogout } from "../slots/pendingLogouts";
import { type KeyValueStorage, localStorageIfUsable } from "../slots/platformStorage";
import { vaultReady } from "../vault/vault";
import { adminLogin, adminLogout, adminRefresh } from "./adminSignIn";
import { createExclusiveRunner, type RefreshOutcome, refreshProcedure } from "./lockedRefresh";
import { passwordLogin, registerAccount } from "./passwordSignIn";
import { phoneSignIn } from "./phone";
import { postSignIn } from "./postSignIn";
import { databaseHandovers, type RefreshHandovers } from "./refreshHandover";
import { refreshSession, revokeRefreshToken } from "./sessionCalls";
import {
  isAdminSession,
  loadStoredSession,
  type Session,
  type SessionUser,
  storeSession,
} from "./sessionRecord";
import { clearUserLocalState } from "./userLocalState";

export type { Session, SessionUser } from "./sessionRecord";
export { loadStoredSession, SESSION_KEY, storeSession } from "./sessionRecord";

export const SESSION_REFRESH_LOCK = "zelk.session.refresh";
export const ADMIN_REFRESH_LOCK = "zelk.admin.session.refresh";
export const REFRESH_RETRY_MS = 60_000;

export const ADMIN_REFRESH_FAILED_TEXT = "Yönetici oturumu yenilenemedi";
export const LOGIN_FAILED_TEXT = "Giriş başarısız";
export const REGISTER_FAILED_TEXT = "Kayıt başarısız";
export const PHONE_FAILED_TEXT = "Kod doğrulanamadı";
export const ADMIN_LOGOUT_FAILED_TEXT = "Yönetici çıkışı tamamlanamadı";
export const LOGOUT_FAILED_TEXT = "Çıkış tamamlanamadı; bağlantını kontrol edip tekrar dene";
export const LOGOUT_PENDING_TEXT =
  "Çıkış bu cihazda tamamlandı. Canlı konumların bağlantı gelir gelmez sunucuda da kapatılacak.";

export interface SessionState {
  session: Session | null;
  booting: boolean;
  /** The last sign-in or sign-out failure, shown by the sign-in screens. */
  error: string | null;
  /** Set when this device's keys could not be used after a sign-in (nothing was published). */
  keyProblem: string | null;
  boot(): Promise<void>;
  login(login: string, password: string, totp?: string): Promise<void>;
  register(
    username: string,
    password: string,
    displayName: string,
    email?: string,
    emailCode?: string,
  ): Promise<void>;
  phoneLogin(
    phone: string,
    code: string,
    displayName?: string,
    sessionInfo?: string,
    pin?: string,
  ): Promise<void>;
  applySession(session: Session): void;
  updateUser(user: SessionUser): void;
  logout(): Promise<void>;
  refresh(): Promise<Session | null>;
  /** Follows a change of the stored session made by another tab of this slot. */
  followStoredSession(): void;
}

export type SessionStore = StoreApi<SessionState>;

/** Everything the store reaches outside itself, so tests can drive it with their own. */
export interface SessionEnvironment {
  adminRoute: boolean;
  storage(): KeyValueStorage | undefined;
  exclusive<T>(lockName: string, work: () => Promise<T>): Promise<T>;
  /** What the holder of the refresh lock leaves for the next one. */
  handovers: RefreshHandovers;
  vaultReady(): Promise<void>;
  refreshSession(session: Session): Promise<Session>;
  adminRefresh(): Promise<Session>;
  adminLogin(username: string, password: string, totp?: string): Promise<Session>;
  adminLogout(): Promise<void>;
  passwordLogin(login: string, password: string): Promise<Session>;
  registerAccount(
    username: string,
    password: string,
    displayName: string,
    email?: string,
    emailCode?: string,
  ): Promise<Session>;
  phoneSignIn(
    phone: string,
    code: string,
    displayName?: string,
    sessionInfo?: string,
    pin?: string,
  ): Promise<Session>;
  revokeRefreshToken(token: string): Promise<void>;
  postSignIn(session: Session): Promise<string | undefined>;
  clearUserLocalState(userId: string): Promise<void>;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  reload(): void;
}

export function browserSessionEnvironment(adminRoute: boolean = isAdminRoute()): SessionEnvironment {
  return {
    adminRoute,
    storage: localStorageIfUsable,
    exclusive: createExclusiveRunner(),
    handovers: databaseHandovers(),
    vaultReady,
    refreshSession,
    adminRefresh,
    adminLogin,
    adminLogout,
    passwordLogin,
    registerAccount,
    phoneSignIn,
    revokeRefreshToken,
    postSignIn,
    clearUserLocalState,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    reload: () => window.location.reload(),
  };
}

/** Revokes the queued logouts of this slot; concurrent calls share the running flush. */
export function createLogoutFlush(env: Pick<SessionEnvironment, "storage" | "revokeRefreshToken">) {
  let running: Promise<number> | undefined;
  return (): Promise<number> => {
    running ??= flushPendingLogouts(env.revokeRefreshToken, env.storage()).finally(() => {
      running = undefined;
    });
    return running;
  };
}

export interface SessionStoreHandle {
  store: SessionStore;
  flushLogouts(): Promise<number>;
}

export function createSessionStore(
  env: SessionEnvironment = browserSessionEnvironment(),
): SessionStoreHandle {
  const flushLogouts = createLogoutFlush(env);
  const load = () => loadStoredSession(env.storage());
  const save = (session: Session | null) => storeSession(session, env.storage());
  const settled = () => env.vaultReady().catch(() => undefined);

  let retryTimer: unknown;
  const cancelRetry = () => {
    if (retryTimer !== undefined) env.clearTimer(retryTimer);
    retryTimer = undefined;
  };

  const lockedRefresh = (current: Session): Promise<RefreshOutcome> =>
    env.exclusive(SESSION_REFRESH_LOCK, () =>
      refreshProcedure(current, {
        loadStoredSession: load,
        storeSession: save,
        refreshSession: env.refreshSession,
        handovers: env.handovers,
      }),
    );
  const lockedAdminRefresh = () => env.exclusive(ADMIN_REFRESH_LOCK, env.adminRefresh);

  const store = createStore<SessionState>()((rawSet, get) => {
    // Subscribers hear only of changes that alter a value.
    const set = (partial: Partial<SessionState>) => {
      const state = get();
      if (Object.entries(partial).some(([key, value]) => !Object.is(state[key as keyof SessionState], value)))
        rawSet(partial);
    };
    const armRetry = () => {
      cancelRetry();
      retryTimer = env.setTimer(() => {
        retryTimer = undefined;
        void get().refresh();
      }, REFRESH_RETRY_MS);
    };

    const publishKeys = async (session: Session) => {
      const problem = await env.postSignIn(session);
      set({ keyProblem: problem ?? null });
    };

    /** A sign-in action: `error` is cleared first, and set to the failure's text when it fails. */
    const signInAction = async (fallback: string, signIn: () => Promise<Session>, publish: boolean) => {
      set({ error: null });
      try {
        const session = await signIn();
        if (publish) await publishKeys(session);
        set({ session });
      } catch (error) {
        set({ error: friendlyErrorText(error, fallback) });
        throw error;
      }
    };

    const bootAdmin = async () => {
      try {
        const session = await lockedAdminRefresh();
        set({ session, booting: false, error: null });
      } catch (error) {
        set({
          session: null,
          booting: false,
          error: isAuthFailure(error) ? null : friendlyErrorText(error, ADMIN_REFRESH_FAILED_TEXT),
        });
      }
    };

    const logout = async () => {
      cancelRetry();
      const session = get().session;
      if (!session) {
        await flushLogouts();
        return;
      }
      if (isAdminSession(session)) {
        try {
          await env.adminLogout();
          set({ session: null, error: null });
        } catch (error) {
          set({ error: friendlyErrorText(error, ADMIN_LOGOUT_FAILED_TEXT) });
        }
        return;
      }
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

    return {
      session: env.adminRoute ? null : load(),
      booting: true,
      error: null,
      keyProblem: null,

      boot: async () => {
        void flushLogouts();
        if (env.adminRoute) return bootAdmin();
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
          const now = load();
          if (!now) {
            cancelRetry();
            set({ session: null, booting: false });
          } else if (now.refresh_token !== stored.refresh_token) {
            cancelRetry();
            await publishKeys(now);
            set({ session: now, booting: false, error: null });
          } else if (isAuthFailure(error)) {
            save(null);
            set({ session: null, booting: false });
          } else {
            // Offline or the service is down: start with the stored session and try again later.
            set({ session: now, booting: false });
            armRetry();
          }
          return;
        }
        if (outcome.kind === "signed-out") {
          set({ session: null, booting: false });
          return;
        }
        await publishKeys(outcome.session);
        set({ session: outcome.session, booting: false, error: null });
      },

      login: (login, password, totp = "") =>
        env.adminRoute
          ? signInAction(LOGIN_FAILED_TEXT, () => env.adminLogin(login, password, totp), false)
          : signInAction(
              LOGIN_FAILED_TEXT,
              async () => {
                await settled();
                return env.passwordLogin(login, password);
              },
              true,
            ),

      register: (username, password, displayName, email = "", emailCode = "") =>
        signInAction(
          REGISTER_FAILED_TEXT,
          async () => {
            await settled();
            return env.registerAccount(username, password, displayName, email, emailCode);
          },
          true,
        ),

      phoneLogin: (phone, code, displayName = "", sessionInfo = "", pin = "") =>
        signInAction(
          PHONE_FAILED_TEXT,
          async () => {
            await settled();
            return env.phoneSignIn(phone, code, displayName, sessionInfo, pin);
          },
          true,
        ),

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

      refresh: async () => {
        const current = get().session;
        if (!current) return null;
        if (isAdminSession(current)) {
          try {
            const session = await lockedAdminRefresh();
            cancelRetry();
            set({ session, error: null });
            return session;
          } catch (error) {
            if (isAuthFailure(error)) {
              cancelRetry();
              set({ session: null });
            } else {
              armRetry();
            }
            return null;
          }
        }
        try {
          const outcome = await lockedRefresh(current);
          cancelRetry();
          const session = outcome.kind === "signed-out" ? null : outcome.session;
          set({ session });
          return session;
        } catch (error) {
          const stored = load();
          if (!stored) {
            cancelRetry();
            set({ session: null });
            return null;
          }
          if (stored.refresh_token !== current.refresh_token) {
            cancelRetry();
            set({ session: stored });
            return stored;
          }
          if (isAuthFailure(error)) {
            await logout();
            return null;
          }
          armRetry();
          return null;
        }
      },

      followStoredSession: () => {
        if (env.adminRoute) return;
        const current = get().session;
        const stored = load();
        if (
          stored &&
          current &&
          stored.user?.id === current.user?.id &&
          stored.device_id === current.device_id
        ) {
          cancelRetry();
          set({ session: stored, error: null });
        } else if (stored) {
          cancelRetry();
          set({ session: null, booting: false });
          env.reload();
        } else if (current) {
          cancelRetry();
          set({ session: null, booting: false });
        }
      },
    };
  });

  return { store, flushLogouts };
}

const pageSession = createSessionStore();

/** The store of this page life; the root view and every signed-in screen read the session from it. */
export const sessionStore: SessionStore = pageSession.store;
/** The page's pending-logout flush (shared while one runs). */
export const flushQueuedLogouts = pageSession.flushLogouts;
