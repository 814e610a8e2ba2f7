import { type BackupPayload, decryptBackup } from "./backupFile";
import { applyBackup, type BackupStore } from "./backupPayload";

/** Opens a backup and only then makes it this device's: a failure before that leaves the device as it was. */
export async function restoreBackup(
  store: BackupStore,
  text: string,
  password: string,
  currentUserId: string,
): Promise<BackupPayload> {
  const payload = await decryptBackup(text, password);
  applyBackup(store, payload, currentUserId);
  return payload;
}
