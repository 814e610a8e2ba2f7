import type { MediaContext } from "./context";
import { finishUpload, type UploadRow } from "./resumable";

/**
 * Run at start: finishes uploads whose bytes were moved but not recorded, gives uploads whose bytes are
 * gone an empty start again, and removes stored bytes that no row owns.
 */
export async function recoverMedia(ctx: MediaContext): Promise<void> {
  const { db, store } = ctx;
  for (const upload of db.prepare("SELECT * FROM media_uploads").all() as UploadRow[]) {
    if (await store.exists(`uploads/${upload.id}`)) continue;
    if (await store.exists(`objects/${upload.id}`)) {
      await finishUpload(ctx, upload).catch(() => undefined);
      continue;
    }
    await (await store.openWriter(`uploads/${upload.id}`, 0)).end();
    db.prepare("UPDATE media_uploads SET received = 0 WHERE id = ?").run(upload.id);
  }
  const owned = (table: "media" | "media_uploads", id: string) =>
    db.prepare(`SELECT 1 FROM ${table} WHERE id = ?`).get(id) !== undefined;
  for (const id of await store.list("objects")) if (!owned("media", id)) await store.remove(`objects/${id}`);
  for (const id of await store.list("uploads"))
    if (!owned("media_uploads", id)) await store.remove(`uploads/${id}`);
}
