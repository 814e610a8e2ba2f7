import type { BackupStore } from "../../crypto/backup/backupPayload";
import { vaultReplaceAll, vaultSet, vaultSnapshot } from "../../vault/vault";

/** The page's encrypted store as the backup reads and restores it. */
export function pageBackupStore(): BackupStore {
  return { snapshot: vaultSnapshot, replaceAll: vaultReplaceAll, set: vaultSet, now: () => new Date() };
}
