import { createAdminSessionStore } from "./adminSessionStore";
import { createLogoutFlush } from "./logoutFlush";
import type { SessionEnvironment } from "./sessionEnvironment";
import type { SessionStoreHandle } from "./sessionState";
import { createUserSessionStore } from "./userSessionStore";

export { createLogoutFlush } from "./logoutFlush";
export { browserSessionEnvironment, type SessionEnvironment } from "./sessionEnvironment";
export type { Session, SessionUser } from "./sessionRecord";
export { loadStoredSession, SESSION_KEY, storeSession } from "./sessionRecord";
export * from "./sessionState";

/** The session store of a page: the administrator's on the administration route, the user's elsewhere. */
export function createSessionStore(env: SessionEnvironment): SessionStoreHandle {
  const flushLogouts = createLogoutFlush(env);
  const store = env.adminRoute
    ? createAdminSessionStore(env, flushLogouts)
    : createUserSessionStore(env, flushLogouts);
  return { store, flushLogouts };
}
