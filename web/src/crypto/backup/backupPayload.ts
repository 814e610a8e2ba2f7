import { isKeyMaterial, LOCK_PREFIX } from "../../vault/vaultedKeys";
import { markRestoredSessions } from "../ratchet/restoredSessions";
import { BACKUP_KIND, type BackupPayload, backupError } from "./backupFile";

/** Safety-number records travel beside the key material (the lock record is vaulted, see LOCK_PREFIX). */
export const SAFETY_PREFIX = "zelk.safety.";
const EXTRA_PREFIXES = [SAFETY_PREFIX, LOCK_PREFIX] as const;
const isExtra = (key: string) => EXTRA_PREFIXES.some((prefix) => key.startsWith(prefix));

/** What a backup reads and writes on this device. */
export interface BackupStore {
  /** Every entry of the encrypted store plus plain storage (`vaultSnapshot`). */
  snapshot(): Record<string, string>;
  /** Replaces the key material as a whole (`vaultReplaceAll`). */
  replaceAll(entries: Record<string, string>): void;
  /** Writes one entry through the encrypted store (vaulted keys stay out of plain storage). */
  set(key: string, text: string): void;
  now(): Date;
}

export function collectBackup(store: BackupStore, userId: string, username: string): BackupPayload {
  const snapshot = store.snapshot();
  const vault: Record<string, string> = {};
  const extra: Record<string, string> = {};
  for (const [key, value] of Object.entries(snapshot)) {
    if (isKeyMaterial(key)) vault[key] = value;
    else if (isExtra(key)) extra[key] = value;
  }
  return {
    v: 1,
    kind: BACKUP_KIND,
    created_at: store.now().toISOString(),
    user_id: userId,
    username,
    vault,
    extra,
  };
}

/**
 * Makes the backup's key material this device's. Every restored pairwise session is marked so it never
 * sends again on its restored chain: the device that made the backup may have used those message keys
 * after the backup was taken.
 */
export function applyBackup(store: BackupStore, payload: BackupPayload, currentUserId: string): void {
  if (payload.kind !== BACKUP_KIND || typeof payload.vault !== "object" || payload.vault === null) {
    throw backupError.content();
  }
  if (currentUserId && payload.user_id && payload.user_id !== currentUserId) throw backupError.otherAccount();
  const material: Record<string, string> = {};
  for (const [key, value] of Object.entries(payload.vault)) {
    if (isKeyMaterial(key) && typeof value === "string") material[key] = value;
  }
  store.replaceAll(markRestoredSessions(material));
  const extra = typeof payload.extra === "object" && payload.extra !== null ? payload.extra : {};
  for (const [key, value] of Object.entries(extra)) {
    if (!isExtra(key) || typeof value !== "string") continue;
    try {
      store.set(key, value);
    } catch {
      // Storage errors are ignored: the key material is already in place.
    }
  }
}
