/** Keys whose values are secrets: they live only in memory and in the encrypted snapshot. */
export const IDENTITY_KEY = "brontavel.identity";
export const SIGNING_KEY = "brontavel.signing";
export const PREKEYS_KEY = "brontavel.prekeys";
export const RATCHET_PREFIX = "brontavel.ratchet.";
export const HISTORY_PREFIX = "zelk.history.v1.";
export const SCHEDULED_PREFIX = "zelk.sched.";
/** The app lock's record (PIN hash, salt, settings, locked chats): unreadable without the vault key. */
export const LOCK_PREFIX = "zelk.lock.";
/** Older history keys, renamed to `HISTORY_PREFIX` on load. */
export const LEGACY_HISTORY_PREFIX = "brontavel.history.v1.";

const VAULTED_EXACT: ReadonlySet<string> = new Set([IDENTITY_KEY, SIGNING_KEY, PREKEYS_KEY]);
const VAULTED_PREFIXES = [RATCHET_PREFIX, HISTORY_PREFIX, SCHEDULED_PREFIX, LOCK_PREFIX] as const;

export function isVaultedKey(key: string): boolean {
  return VAULTED_EXACT.has(key) || VAULTED_PREFIXES.some((prefix) => key.startsWith(prefix));
}

/** Key material that a backup restore replaces as a whole. */
export function isKeyMaterial(key: string): boolean {
  return VAULTED_EXACT.has(key) || key.startsWith(RATCHET_PREFIX);
}
