import { dropPendingLogout, readPendingLogouts } from "../slots/pendingLogouts";
import { type KeyValueStorage, localStorageIfUsable } from "../slots/platformStorage";

/** Revokes every queued token, oldest first; a failed revocation stays queued. Returns how many went. */
export async function flushPendingLogouts(
  revoke: (refreshToken: string) => Promise<unknown>,
  storage: KeyValueStorage | null | undefined = localStorageIfUsable(),
  now: number = Date.now(),
): Promise<number> {
  let revoked = 0;
  for (const { refreshToken } of readPendingLogouts(storage, now)) {
    try {
      await revoke(refreshToken);
    } catch {
      continue;
    }
    if (dropPendingLogout(refreshToken, storage, now)) revoked++;
  }
  return revoked;
}

/** The page's flush of this slot's queued logouts; concurrent calls share the running flush. */
export function createLogoutFlush(env: {
  storage(): KeyValueStorage | undefined;
  revokeRefreshToken(token: string): Promise<void>;
}) {
  let running: Promise<number> | undefined;
  return (): Promise<number> => {
    running ??= flushPendingLogouts(env.revokeRefreshToken, env.storage()).finally(() => {
      running = undefined;
    });
    return running;
  };
}
