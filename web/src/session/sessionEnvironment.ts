import { type KeyValueStorage, localStorageIfUsable } from "../slots/platformStorage";
import { vaultReady } from "../vault/vault";
import { adminLogin, adminLogout, adminRefresh } from "./adminSignIn";
import { createExclusiveRunner } from "./lockedRefresh";
import { passwordLogin, registerAccount } from "./passwordSignIn";
import { phoneSignIn } from "./phone";
import { postSignIn } from "./postSignIn";
import { databaseHandovers, type RefreshHandovers } from "./refreshHandover";
import { refreshSession, revokeRefreshToken } from "./sessionCalls";
import type { Session } from "./sessionRecord";
import { clearUserLocalState } from "./userLocalState";

/** Everything the session stores reach outside themselves, so tests can drive them with their own. */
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

/** The page's own environment; the caller knows whether the page is on the administration route. */
export function browserSessionEnvironment(adminRoute: boolean): SessionEnvironment {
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
