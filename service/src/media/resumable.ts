import { once } from "node:events";
import type { ServerResponse } from "node:http";
import { finished } from "node:stream/promises";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";
import { type Caller, newId, nowIso, requireCaller } from "../tokens";
import type { MediaContext } from "./context";
import {
  cleanEnc,
  cleanMime,
  cleanName,
  DEFAULT_UPLOAD_LIMIT,
  insertMedia,
  type MediaRow,
  mediaReply,
  TOO_LARGE_TEXT,
  tooLargeAsFile,
} from "./records";

export const UPLOAD_CHUNK_BYTES = 8 * 1024 * 1024;

const UPLOAD_NOT_FOUND_TEXT = "Yükleme bulunamadı";
const OFFSET_CONFLICT_TEXT = "Yükleme konumu uyuşmuyor";

/** An upload under way: a media row plus how many bytes have arrived. */
export interface UploadRow extends MediaRow {
  received: number;
}

/**
 * Turns a whole upload into a media object of the same id: the bytes move first, then one transaction
 * writes the object's row and drops the upload's. A stop between the two leaves the bytes already moved;
 * the next attempt (or the next start) finds them there and writes the rows.
 */
export async function finishUpload(
  { db, store, faults }: MediaContext,
  upload: UploadRow,
): Promise<MediaRow> {
  const key = `objects/${upload.id}`;
  if (await store.exists(`uploads/${upload.id}`)) await store.move(`uploads/${upload.id}`, key);
  faults.afterUploadMove?.();
  const row: MediaRow = {
    id: upload.id,
    owner_id: upload.owner_id,
    name: upload.name,
    mime: upload.mime,
    size: upload.size,
    enc: upload.enc,
  };
  const whole = (await store.size(key)) === upload.size;
  const recorded = db.transaction(() => {
    const dropped = db.prepare("DELETE FROM media_uploads WHERE id = ?").run(upload.id).changes === 1;
    if (dropped && whole) insertMedia(db, row);
    return dropped && whole;
  })();
  if (!recorded) {
    // Cancelled meanwhile, or its bytes are gone: nothing to keep.
    await store.remove(key);
    throw new HttpError(404, UPLOAD_NOT_FOUND_TEXT, "not_found");
  }
  return row;
}

function parseOffsetHeader(value: string | string[] | undefined): number {
  const text = Array.isArray(value) ? value[0] : value;
  if (!text || !/^\d{1,16}$/.test(text))
    throw new HttpError(400, "Upload-Offset başlığı eksik", "bad_offset");
  return Number(text);
}

function conflict(offset: number) {
  return {
    status: 409,
    body: { offset, error: { message: OFFSET_CONFLICT_TEXT, code: "offset_conflict", retry_after: 0 } },
    headers: { "Upload-Offset": String(offset) },
  };
}

/** Large files in chunks: create, append at the confirmed offset, ask the offset, complete or cancel. */
export function registerResumableUpload(ctx: MediaContext): void {
  const { db, router, store, faults, limitUploads } = ctx;
  /** Uploads with an append in flight: a second append or a completion must wait for it. */
  const busy = new Set<string>();

  const findUpload = (id: string, caller: Caller): UploadRow => {
    const row = db
      .prepare("SELECT * FROM media_uploads WHERE id = ? AND owner_id = ?")
      .get(id, caller.userId) as UploadRow | undefined;
    if (!row) throw new HttpError(404, UPLOAD_NOT_FOUND_TEXT, "not_found");
    return row;
  };
  const uploadExists = (id: string) =>
    db.prepare("SELECT 1 FROM media_uploads WHERE id = ?").get(id) !== undefined;
  const setReceived = (id: string, received: number) =>
    db.prepare("UPDATE media_uploads SET received = ? WHERE id = ?").run(received, id);

  router.add("POST", "/v1/media/uploads", async (req) => {
    const caller = requireCaller(ctx, req);
    limitUploads(caller.userId);
    const body = await bodyOf(req);
    const size = body.size;
    if (typeof size !== "number" || !Number.isSafeInteger(size) || size <= 0) {
      throw new HttpError(400, "Geçersiz dosya boyutu", "bad_size");
    }
    if (size > DEFAULT_UPLOAD_LIMIT) throw new HttpError(413, TOO_LARGE_TEXT, "too_large");
    const id = newId();
    db.prepare(
      `INSERT INTO media_uploads (id, owner_id, name, mime, size, enc, received, created_at)
       VALUES (?, ?, ?, ?, ?, ?, 0, ?)`,
    ).run(id, caller.userId, cleanName(body.name), cleanMime(body.mime), size, cleanEnc(body.enc), nowIso());
    await (await store.openWriter(`uploads/${id}`, 0)).end();
    const chunk = faults.uploadChunkBytes ?? UPLOAD_CHUNK_BYTES;
    return { status: 201, body: { id, chunk, offset: 0 } };
  });

  router.add("GET", "/v1/media/uploads/{id}", (req) => {
    const upload = findUpload(req.params.id ?? "", requireCaller(ctx, req));
    return {
      body: { id: upload.id, offset: upload.received, size: upload.size },
      headers: { "Upload-Offset": String(upload.received), "Upload-Length": String(upload.size) },
    };
  });

  router.add("PATCH", "/v1/media/uploads/{id}", async (req, res) => {
    const upload = findUpload(req.params.id ?? "", requireCaller(ctx, req));
    const offset = parseOffsetHeader(req.headers["upload-offset"]);
    if (busy.has(upload.id) || offset !== upload.received) return conflict(upload.received);
    const declared = Number(req.headers["content-length"]);
    const expected = Number.isFinite(declared) ? declared : upload.size - offset;
    const arriving = req.stream(upload.size - offset);
    const body = faults.appendBody?.(arriving, res, expected) ?? arriving;
    if (body === "error")
      return { status: 503, body: { error: { code: "injected_failure", retry_after: 0 } } };
    busy.add(upload.id);
    try {
      return await appendBytes(upload, offset, body, res);
    } finally {
      busy.delete(upload.id);
    }
  });

  async function appendBytes(
    upload: UploadRow,
    offset: number,
    source: AsyncIterable<Buffer>,
    res: ServerResponse,
  ) {
    const key = `uploads/${upload.id}`;
    const writer = await store.openWriter(key, offset);
    let failure: unknown;
    try {
      for await (const chunk of source) if (!writer.write(chunk)) await once(writer, "drain");
    } catch (error) {
      failure = tooLargeAsFile(error);
    }
    writer.end();
    await finished(writer).catch(() => undefined);
    // What actually reached the store counts, also after a dropped connection.
    const received = Math.min(upload.size, await store.size(key));
    if (!uploadExists(upload.id)) {
      await store.remove(key);
      throw new HttpError(404, UPLOAD_NOT_FOUND_TEXT, "not_found");
    }
    setReceived(upload.id, received);
    const connectionLost = res.destroyed || (failure !== undefined && !(failure instanceof HttpError));
    if (connectionLost) return "handled" as const;
    if (failure) throw failure;
    return { body: { offset: received }, headers: { "Upload-Offset": String(received) } };
  }

  /** Completions under way: a second call for the same upload waits for the first and gets its answer. */
  const completing = new Map<string, Promise<MediaRow>>();

  router.add("POST", "/v1/media/uploads/{id}/complete", async (req) => {
    const caller = requireCaller(ctx, req);
    const id = req.params.id ?? "";
    await faults.holdCompletion?.();
    // The media object takes the upload's id, so a repeated call after success finds it.
    const done = db.prepare("SELECT * FROM media WHERE id = ? AND owner_id = ?").get(id, caller.userId);
    if (done) return { body: mediaReply(done as MediaRow) };
    const upload = findUpload(id, caller);
    if (busy.has(upload.id) || upload.received !== upload.size) return conflict(upload.received);
    let running = completing.get(upload.id);
    if (!running) {
      running = finishUpload(ctx, upload).finally(() => completing.delete(upload.id));
      completing.set(upload.id, running);
    }
    return { body: mediaReply(await running) };
  });

  router.add("DELETE", "/v1/media/uploads/{id}", async (req) => {
    const upload = findUpload(req.params.id ?? "", requireCaller(ctx, req));
    db.prepare("DELETE FROM media_uploads WHERE id = ?").run(upload.id);
    // An append still in flight removes the bytes itself when it ends; a completion keeps what it moved.
    if (!busy.has(upload.id) && !completing.has(upload.id)) await store.remove(`uploads/${upload.id}`);
    return undefined;
  });
}
