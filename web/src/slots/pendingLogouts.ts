import { type KeyValueStorage, localStorageIfUsable } from "./platformStorage";

/** Refresh tokens whose revocation at the service is not confirmed yet (slot-local). */
export const PENDING_LOGOUTS_KEY = "zelk.pendingLogouts.v1";

const FUTURE_TOLERANCE_MS = 60_000;
const MAX_AGE_MS = 90_000_000;

export interface PendingLogout {
  refreshToken: string;
  queuedAtMs: number;
}

/** Keeps valid entries queued within the last 25 hours (and at most a minute ahead), one per token, oldest first. */
export function normalizePendingLogouts(stored: unknown, now: number): PendingLogout[] {
  if (!Array.isArray(stored)) return [];
  const earliest = new Map<string, number>();
  for (const entry of stored) {
    if (typeof entry !== "object" || entry === null) continue;
    const { refreshToken, queuedAtMs } = entry as Record<string, unknown>;
    if (typeof refreshToken !== "string" || !refreshToken) continue;
    if (typeof queuedAtMs !== "number" || !Number.isFinite(queuedAtMs)) continue;
    const at = Math.floor(queuedAtMs);
    if (at > now + FUTURE_TOLERANCE_MS || at < now - MAX_AGE_MS) continue;
    const known = earliest.get(refreshToken);
    if (known === undefined || at < known) earliest.set(refreshToken, at);
  }
  return [...earliest]
    .map(([refreshToken, queuedAtMs]) => ({ refreshToken, queuedAtMs }))
    .sort((a, b) => a.queuedAtMs - b.queuedAtMs);
}

export function readPendingLogouts(
  storage: KeyValueStorage | null | undefined = localStorageIfUsable(),
  now: number = Date.now(),
): PendingLogout[] {
  if (!storage) return [];
  try {
    return normalizePendingLogouts(JSON.parse(storage.getItem(PENDING_LOGOUTS_KEY) ?? "[]"), now);
  } catch {
    return [];
  }
}

/** Stores the queue (removing the key when it is empty); false when the storage refused. */
export function writePendingLogouts(
  entries: PendingLogout[],
  storage: KeyValueStorage | null | undefined = localStorageIfUsable(),
): boolean {
  if (!storage) return false;
  try {
    if (entries.length === 0) storage.removeItem(PENDING_LOGOUTS_KEY);
    else storage.setItem(PENDING_LOGOUTS_KEY, JSON.stringify(entries));
    return true;
  } catch {
    return false;
  }
}

export function queuePendingLogout(
  token: string,
  storage: KeyValueStorage | null | undefined = localStorageIfUsable(),
  now: number = Date.now(),
): boolean {
  if (!token || !storage) return false;
  const others = readPendingLogouts(storage, now).filter((entry) => entry.refreshToken !== token);
  return writePendingLogouts([...others, { refreshToken: token, queuedAtMs: Math.floor(now) }], storage);
}

export function isPendingLogout(
  token: string,
  storage: KeyValueStorage | null | undefined = localStorageIfUsable(),
  now: number = Date.now(),
): boolean {
  return !!token && readPendingLogouts(storage, now).some((entry) => entry.refreshToken === token);
}

export function dropPendingLogout(
  token: string,
  storage: KeyValueStorage | null | undefined = localStorageIfUsable(),
  now: number = Date.now(),
): boolean {
  if (!storage) return false;
  const remaining = readPendingLogouts(storage, now).filter((entry) => entry.refreshToken !== token);
  return writePendingLogouts(remaining, storage);
}
