import { pageKeys } from "../crypto/identity/pageKeys";
import { postSignIn } from "../session/postSignIn";
import type { Session, SessionStore } from "../session/sessionStore";

/** What the key-problem actions reach outside themselves, so tests can supply their own. */
export interface KeyRecoveryCalls {
  /** The sign-in key step; answers the text to show when the keys still cannot be used. */
  publish(session: Session): Promise<string | undefined>;
  /** Throws an error whose message is meant for the user when no new identity can be made. */
  resetIdentity(): Promise<unknown>;
}

export const pageKeyRecoveryCalls: KeyRecoveryCalls = {
  publish: postSignIn,
  // The key machinery stays out of the start-up bundle until the user asks for it.
  resetIdentity: async () => (await pageKeys()).resetIdentity(),
};

/**
 * Runs the key publication again for the store's current session and records its outcome, unless the
 * session changed meanwhile. Answers the problem that remains, or null when the keys went out.
 */
export async function retryKeyPublication(
  store: SessionStore,
  calls: KeyRecoveryCalls,
): Promise<string | null> {
  const session = store.getState().session;
  if (!session) return null;
  const problem = (await calls.publish(session)) ?? null;
  store.getState().recordKeyProblem(session, problem);
  return problem;
}

/** The user's explicit choice: a new identity for this device, then publication as after a sign-in. */
export async function startWithNewIdentity(
  store: SessionStore,
  calls: KeyRecoveryCalls,
): Promise<string | null> {
  await calls.resetIdentity();
  return retryKeyPublication(store, calls);
}
