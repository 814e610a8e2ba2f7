import type { StoreApi } from "zustand/vanilla";
import { sameUserAndDevice } from "../api/session";
import type { Session, SessionUser } from "./sessionRecord";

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
  /**
   * Records the outcome of a key publication run for `session`; dropped when the store's session is
   * another user's or device's by now.
   */
  recordKeyProblem(session: Session, problem: string | null): void;
}

export type SessionStore = StoreApi<SessionState>;

export interface SessionStoreHandle {
  store: SessionStore;
  flushLogouts(): Promise<number>;
}

type SetState = StoreApi<SessionState>["setState"];
type GetState = StoreApi<SessionState>["getState"];

/** A setter that tells subscribers only of changes that alter a value. */
export function changesOnly(rawSet: SetState, get: GetState) {
  return (partial: Partial<SessionState>) => {
    const state = get();
    if (Object.entries(partial).some(([key, value]) => !Object.is(state[key as keyof SessionState], value)))
      rawSet(partial);
  };
}

/** The `recordKeyProblem` action over a store's own state. */
export function keyProblemRecorder(get: GetState, set: (partial: Partial<SessionState>) => void) {
  return (session: Session, problem: string | null) => {
    if (sameUserAndDevice(get().session, session)) set({ keyProblem: problem });
  };
}

/** The one 60 s retry timer of a store: arming it again replaces the armed one. */
export function createRetryTimer(
  timers: { setTimer(run: () => void, ms: number): unknown; clearTimer(handle: unknown): void },
  retry: () => void,
) {
  let handle: unknown;
  const cancel = () => {
    if (handle !== undefined) timers.clearTimer(handle);
    handle = undefined;
  };
  const arm = () => {
    cancel();
    handle = timers.setTimer(() => {
      handle = undefined;
      retry();
    }, REFRESH_RETRY_MS);
  };
  return { arm, cancel };
}
