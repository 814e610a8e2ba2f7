import { ApiError } from "../errors";
import { rawFailure, rawRequest } from "../rawRequest";
import type { OperationContext, ServiceRecord } from "./context";

export const BACKUP_UPLOAD_FAILED_TEXT = "Yedek yüklenemedi";
export const BACKUP_MISSING_TEXT = "Sunucuda yedek yok";
export const BACKUP_DOWNLOAD_FAILED_TEXT = "Yedek indirilemedi";

export function backupOperations(ctx: OperationContext) {
  return {
    backupMeta: () => ctx.call<{ backup: { exists: boolean } & ServiceRecord }>("GET", "/v1/me/backup/meta"),
    async putBackup(text: string): Promise<void> {
      const response = await rawRequest(
        "/v1/me/backup",
        {
          method: "PUT",
          body: text,
          headers: { "Content-Type": "application/octet-stream" },
          platform: true,
        },
        ctx.token(),
        BACKUP_UPLOAD_FAILED_TEXT,
      );
      if (!response.ok) throw await rawFailure(response, BACKUP_UPLOAD_FAILED_TEXT);
    },
    async getBackup(): Promise<string> {
      const response = await rawRequest("/v1/me/backup", {}, ctx.token(), BACKUP_DOWNLOAD_FAILED_TEXT);
      if (response.status === 404) throw new ApiError(BACKUP_MISSING_TEXT, 404);
      if (!response.ok) throw new ApiError(BACKUP_DOWNLOAD_FAILED_TEXT, response.status);
      try {
        return await response.text();
      } catch {
        throw new ApiError(BACKUP_DOWNLOAD_FAILED_TEXT, 0, "network_error");
      }
    },
    deleteBackup: () => ctx.call("DELETE", "/v1/me/backup"),
  };
}
