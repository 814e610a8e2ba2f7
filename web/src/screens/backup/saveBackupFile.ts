import { BACKUP_FILE_NAME } from "../../crypto/backup/backupFile";

/** Hands the backup text to the browser as the download "zelk-backup.wbv1". */
export function saveBackupFile(text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = BACKUP_FILE_NAME;
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
