import type { ServiceContext } from "./context";
import { collect, HttpError } from "./http";
import { nowIso, requireCaller } from "./tokens";

/** A backup holds key material and ratchet states only; messages and media never travel in it. */
export const MAX_BACKUP_BYTES = 8 * 1024 * 1024;

interface BackupRow {
  blob: Buffer;
  updated_at: string;
}

/** One opaque backup per user, readable and replaceable only by that user's own sessions. */
export function registerBackup(ctx: ServiceContext): void {
  const { db, router } = ctx;
  const find = (userId: string) =>
    db.prepare("SELECT blob, updated_at FROM backups WHERE user_id = ?").get(userId) as BackupRow | undefined;

  router.add("GET", "/v1/me/backup/meta", (req) => {
    const row = find(requireCaller(ctx, req).userId);
    return { body: { backup: { exists: row !== undefined, updated_at: row?.updated_at ?? null } } };
  });

  router.add("PUT", "/v1/me/backup", async (req) => {
    const caller = requireCaller(ctx, req);
    const blob = await collect(req.stream(MAX_BACKUP_BYTES));
    if (blob.length === 0) throw new HttpError(400, "Yedek boş", "empty_backup");
    const updatedAt = nowIso();
    db.prepare(
      `INSERT INTO backups (user_id, blob, updated_at) VALUES (?, ?, ?)
       ON CONFLICT(user_id) DO UPDATE SET blob = excluded.blob, updated_at = excluded.updated_at`,
    ).run(caller.userId, blob, updatedAt);
    return { body: { backup: { exists: true, updated_at: updatedAt } } };
  });

  router.add("GET", "/v1/me/backup", (req, res) => {
    const row = find(requireCaller(ctx, req).userId);
    if (!row) throw new HttpError(404, "Sunucuda yedek yok", "backup_not_found");
    res.writeHead(200, {
      "Content-Type": "application/octet-stream",
      "Content-Length": String(row.blob.length),
      "X-Content-Type-Options": "nosniff",
      "Cache-Control": "no-store",
    });
    res.end(row.blob);
    return "handled";
  });

  router.add("DELETE", "/v1/me/backup", (req) => {
    db.prepare("DELETE FROM backups WHERE user_id = ?").run(requireCaller(ctx, req).userId);
    return undefined;
  });
}
