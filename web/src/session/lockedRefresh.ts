import { isAuthFailure } from "../api/errors";
import { latestSession, type RefreshHandovers } from "./refreshHandover";
import type { Session } from "./sessionRecord";

export type RefreshOutcome =
  { kind: "signed-out" } | { kind: "adopted"; session: Session } | { kind: "refreshed"; session: Session };

export interface RefreshSteps {
  loadStoredSession(): Session | null;
  storeSession(session: Session): void;
  refreshSession(session: Session): Promise<Session>;
  handovers: RefreshHandovers;
}

/** The stored session, brought up to date with the refreshes other tabs recorded under the lock. */
async function latestStored(steps: RefreshSteps): Promise<Session | null> {
  const stored = steps.loadStoredSession();
  if (!stored) return null;
  // Without the record (no database) local storage alone has to do.
  return latestSession(stored, await steps.handovers.read().catch(() => []));
}

/**
 * Spends the stored refresh token unless another tab already did: the stored session is read before
 * and after the service call, and whatever changed meanwhile wins. Run under the refresh lock; the new
 * session is recorded for the next holder before the lock is released.
 */
export async function refreshProcedure(current: Session, steps: RefreshSteps): Promise<RefreshOutcome> {
  const before = await latestStored(steps);
  if (!before) return { kind: "signed-out" };
  if (before.refresh_token !== current.refresh_token) return { kind: "adopted", session: before };
  const fresh = await steps.refreshSession(before);
  const after = await latestStored(steps);
  if (!after) return { kind: "signed-out" };
  if (after.refresh_token !== before.refresh_token) return { kind: "adopted", session: after };
  // A record that cannot be written leaves local storage as the only handover, as without a database.
  await steps.handovers.record({ spent: before.refresh_token, session: fresh }).catch(() => undefined);
  steps.storeSession(fresh);
  return { kind: "refreshed", session: fresh };
}

/** What a failed refresh leaves: decided from the session read again after the failure. */
export type FailedRefreshDecision =
  | { kind: "signed-out" }
  | { kind: "adopt"; session: Session }
  | { kind: "expired" }
  | { kind: "retry"; session: Session };

/**
 * After the refresh of `spent` failed: nothing stored means signed out; a stored session with another
 * refresh token was refreshed by another tab and is adopted; an authentication failure ends the session;
 * any other failure (offline, service down) keeps the stored session and retries later.
 */
export function afterFailedRefresh(
  spent: Session,
  stored: Session | null,
  error: unknown,
): FailedRefreshDecision {
  if (!stored) return { kind: "signed-out" };
  if (stored.refresh_token !== spent.refresh_token) return { kind: "adopt", session: stored };
  if (isAuthFailure(error)) return { kind: "expired" };
  return { kind: "retry", session: stored };
}

type LockRequest = <T>(name: string, work: () => Promise<T>) => Promise<T>;

/** The platform's named locks, shared by every tab and window of the origin. */
export function platformLocks(): LockRequest | undefined {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  if (!locks || typeof locks.request !== "function") return undefined;
  return (name, work) => locks.request(name, work) as ReturnType<typeof work>;
}

/**
 * Runs `work` under the named lock; without named locks, concurrent callers in this page share one
 * running call instead.
 */
export function createExclusiveRunner(locks: LockRequest | undefined = platformLocks()) {
  const running = new Map<string, Promise<unknown>>();
  return function exclusive<T>(name: string, work: () => Promise<T>): Promise<T> {
    if (locks) return locks(name, work);
    const shared = running.get(name) as Promise<T> | undefined;
    if (shared) return shared;
    const started = work().finally(() => running.delete(name));
    running.set(name, started);
    return started;
  };
}
