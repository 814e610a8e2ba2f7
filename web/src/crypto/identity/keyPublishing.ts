import { IdentityUnavailableError, type LocalKeys, TOP_UP_COUNT } from "./localKeys";

export const ONE_TIME_LOW_WATER = 20;
export const KEY_STATUS_INTERVAL_MS = 30 * 60 * 1000;

type Reply = Record<string, unknown> | null | undefined;

/** The service operations this step uses (the catalogue's names). */
export interface KeyServiceCalls {
  me(): Promise<Reply>;
  putKeys(identityPubkey: string): Promise<unknown>;
  putKeyBundle(bundle: Record<string, unknown>): Promise<Reply>;
  keysStatus(): Promise<Reply>;
}

export interface PublishOutcome {
  /** The account reply, when it arrived (the caller reads the upload limit from it). */
  me: Reply;
  /** Set when the device's keys could not be used: nothing was published; tell the user. */
  problem: IdentityUnavailableError | undefined;
}

const ignore = () => undefined;

/**
 * After every sign-in and restore, strictly in order: the account (a requested rotation wipes the
 * keys), the identity key, then a full bundle. Never publishes from a store that failed to open.
 */
export async function publishAfterSignIn(
  keys: LocalKeys,
  calls: Pick<KeyServiceCalls, "me" | "putKeys" | "putKeyBundle">,
  onRotation: () => void = ignore,
): Promise<PublishOutcome> {
  const me = await calls.me().catch(ignore);
  if (me?.rotate_identity === true) {
    keys.wipeKeyMaterial();
    onRotation();
  }
  try {
    const identity = await keys.ensureIdentity();
    await calls.putKeys(identity.publicKey).catch(ignore);
    const bundle = await keys.buildPrekeyBundle();
    await calls.putKeyBundle({ ...bundle }).catch(ignore);
    return { me, problem: undefined };
  } catch (error) {
    if (error instanceof IdentityUnavailableError) return { me, problem: error };
    return { me, problem: undefined };
  }
}

const lowOnOneTimeKeys = (reply: Reply) =>
  typeof reply?.one_time_remaining === "number" && reply.one_time_remaining < ONE_TIME_LOW_WATER;

export interface MaintenanceTimers {
  every(ms: number, run: () => void): () => void;
}

export const realTimers: MaintenanceTimers = {
  every(ms, run) {
    const handle = setInterval(run, ms);
    return () => clearInterval(handle);
  },
};

/**
 * While the main screen is shown: publish the full bundle, top up when the service runs low, run the
 * own-device log check, then check the key status every 30 minutes. Any failure ends that round
 * silently. Returns the stop function.
 */
export function runPrekeyMaintenance(
  keys: LocalKeys,
  calls: Pick<KeyServiceCalls, "putKeyBundle" | "keysStatus">,
  ownDeviceCheck: () => Promise<void>,
  timers: MaintenanceTimers = realTimers,
): () => void {
  let stopped = false;
  const topUpWhenLow = async (reply: Reply) => {
    if (!stopped && lowOnOneTimeKeys(reply))
      await calls.putKeyBundle({ ...(await keys.topUpPrekeys(TOP_UP_COUNT)) });
  };
  const start = async () => {
    const reply = await calls.putKeyBundle({ ...(await keys.buildPrekeyBundle()) });
    await topUpWhenLow(reply);
    if (!stopped) await ownDeviceCheck();
  };
  start().catch(ignore);
  const cancel = timers.every(KEY_STATUS_INTERVAL_MS, () => {
    if (stopped) return;
    calls.keysStatus().then(topUpWhenLow).catch(ignore);
  });
  return () => {
    stopped = true;
    cancel();
  };
}
