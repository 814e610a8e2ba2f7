import { createAdminSessionStore } from "./adminSessionStore";
import { createLogoutFlush } from "./logoutFlush";
import { browserSessionEnvironment, type SessionEnvironment } from "./sessionEnvironment";
import type { SessionState, SessionStore, SessionStoreHandle } from "./sessionState";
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

let pageSession: SessionStoreHandle | undefined;

/**
 * Creates the session store of this page life, once; the entry module starts it with the page's route
 * before anything reads `sessionStore`.
 */
export function startPageSession(adminRoute: boolean): SessionStoreHandle {
  pageSession ??= createSessionStore(browserSessionEnvironment(adminRoute));
  return pageSession;
}

function started(): SessionStoreHandle {
  if (!pageSession) throw new Error("the page's session store is not started");
  return pageSession;
}

/** The store of this page life; the root view and every signed-in screen read the session from it. */
export const sessionStore: SessionStore = {
  getState: () => started().store.getState(),
  getInitialState: () => started().store.getInitialState(),
  setState: ((...args: Parameters<SessionStore["setState"]>) =>
    started().store.setState(...args)) as SessionStore["setState"],
  subscribe: (listener: (state: SessionState, previous: SessionState) => void) =>
    started().store.subscribe(listener),
};

/** The page's pending-logout flush (shared while one runs). */
export const flushQueuedLogouts = (): Promise<number> => started().flushLogouts();
