// Media objects: the one-request upload, the resumable upload, tickets and ticketed downloads. Bytes stream
// between the socket and the store; no file is gathered into memory whole.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { once } from "node:events";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Writable } from "node:stream";
import { finished, pipeline } from "node:stream/promises";
import type { ServiceContext } from "./context";
import type { Db } from "./db";
import { HttpError, type Request } from "./http";
import { diskMediaStore, type MediaStore, memoryMediaStore } from "./mediaStore";
import { boundaryOf, type PartSink, readMultipart } from "./multipart";
import { rateLimiter } from "./rateLimit";
import { takeAppendFault, testFaults } from "./testFaults";
import { bearerToken, type Caller, findToken, newId, nowIso, requireCaller } from "./tokens";

/** Files up to 24 MiB may come in one request; larger ones use the resumable upload. */
export const ONE_REQUEST_LIMIT = 25_165_824;
export const DEFAULT_UPLOAD_LIMIT = 2_147_483_648;
export const UPLOAD_CHUNK_BYTES = 8 * 1024 * 1024;
export const TICKET_SECONDS = 600;
/** Headroom for the form's boundaries and part headers around the file. */
const FORM_OVERHEAD_BYTES = 64 * 1024;

const TOO_LARGE_TEXT = "Dosya çok büyük";
const UPLOAD_NOT_FOUND_TEXT = "Yükleme bulunamadı";
const MEDIA_NOT_FOUND_TEXT = "Dosya bulunamadı";
const OFFSET_CONFLICT_TEXT = "Yükleme konumu uyuşmuyor";

/** Types a browser may show inline from the service's origin; anything else is served as a download. */
const INLINE_TYPES = new Set([
  "image/jpeg",
  "image/png",
  "image/gif",
  "image/webp",
  "video/mp4",
  "video/webm",
  "video/3gpp",
  "audio/mpeg",
  "audio/ogg",
  "audio/mp4",
  "audio/aac",
  "audio/webm",
  "audio/3gpp",
]);

interface MediaRow {
  id: string;
  owner_id: string;
  name: string;
  mime: string;
  size: number;
  enc: string | null;
}

/** An upload under way: a media row plus how many bytes have arrived. */
interface UploadRow extends MediaRow {
  received: number;
}

export function mediaKind(mime: string): "image" | "video" | "audio" | "file" {
  const major = mime.split("/")[0]?.toLowerCase();
  return major === "image" || major === "video" || major === "audio" ? major : "file";
}

function cleanMime(value: unknown): string {
  const mime = typeof value === "string" ? value.split(";")[0]?.trim().toLowerCase() : "";
  return mime && /^[\w.+-]+\/[\w.+-]+$/.test(mime) ? mime.slice(0, 100) : "application/octet-stream";
}

function cleanName(value: unknown): string {
  return typeof value === "string" ? value.replace(/[\r\n\0]/g, "").slice(0, 255) : "";
}

function cleanEnc(value: unknown): string | null {
  if (value === undefined || value === null || value === "") return null;
  if (value !== "wmv1") throw new HttpError(400, "Bilinmeyen şifreleme biçimi", "bad_enc");
  return value;
}

function mediaReply(row: MediaRow) {
  return {
    media: { id: row.id, url: `/v1/media/${row.id}`, size: row.size, mime: row.mime, name: row.name },
    kind: row.enc ? "file" : mediaKind(row.mime),
  };
}

/** Writes a body to a sink with backpressure, refusing more than `maxBytes`. */
function limitedSink(writer: Writable, maxBytes: number): PartSink & { bytes: number } {
  const sink = {
    bytes: 0,
    async write(chunk: Buffer) {
      sink.bytes += chunk.length;
      if (sink.bytes > maxBytes) throw new HttpError(413, TOO_LARGE_TEXT, "too_large");
      if (!writer.write(chunk)) await once(writer, "drain");
    },
    async end() {
      writer.end();
      await finished(writer);
    },
  };
  return sink;
}

function textSink(maxBytes: number, done: (text: string) => void): PartSink {
  const parts: Buffer[] = [];
  let size = 0;
  return {
    write(chunk) {
      size += chunk.length;
      if (size > maxBytes) throw new HttpError(400, "Geçersiz form verisi", "bad_form");
      parts.push(chunk);
    },
    end() {
      done(Buffer.concat(parts).toString("utf8"));
    },
  };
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

export function registerMedia({ db, router, settings }: ServiceContext): void {
  const store: MediaStore = settings.dataDir ? diskMediaStore(settings.dataDir) : memoryMediaStore();
  const ticketKey = randomBytes(32);
  const limitUploads = rateLimiter(120, 60_000);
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
  const insertMedia = (row: MediaRow) =>
    db
      .prepare(
        "INSERT INTO media (id, owner_id, name, mime, size, enc, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      )
      .run(row.id, row.owner_id, row.name, row.mime, row.size, row.enc, nowIso());

  const ticketSignature = (mediaId: string, exp: number) =>
    createHmac("sha256", ticketKey).update(`${mediaId}.${exp}`).digest("base64url");

  router.add("POST", "/v1/media", async (req) => {
    const caller = requireCaller(db, req);
    limitUploads(caller.userId);
    const boundary = boundaryOf(req.headers["content-type"]);
    if (!boundary) throw new HttpError(400, "Form verisi bekleniyor", "bad_form");
    if (Number(req.headers["content-length"]) > ONE_REQUEST_LIMIT + FORM_OVERHEAD_BYTES) {
      throw new HttpError(413, TOO_LARGE_TEXT, "too_large");
    }
    const id = newId();
    const key = `objects/${id}`;
    let enc: unknown;
    let file:
      | { name: string; mime: string; sink: ReturnType<typeof limitedSink>; writer: Writable }
      | undefined;
    try {
      await readMultipart(req.raw, boundary, async (part) => {
        if (part.name === "enc") return textSink(64, (text) => (enc = text));
        if (part.name !== "file") return textSink(4096, () => undefined);
        if (file) throw new HttpError(400, "Birden fazla dosya gönderildi", "bad_form");
        const writer = await store.openWriter(key, 0);
        const sink = limitedSink(writer, ONE_REQUEST_LIMIT);
        file = { name: cleanName(part.filename), mime: cleanMime(part.contentType), sink, writer };
        return sink;
      });
      if (!file) throw new HttpError(400, "Dosya eksik", "bad_form");
      const row: MediaRow = {
        id,
        owner_id: caller.userId,
        name: file.name,
        mime: file.mime,
        size: file.sink.bytes,
        enc: cleanEnc(enc),
      };
      insertMedia(row);
      return { body: mediaReply(row) };
    } catch (error) {
      file?.writer.destroy();
      await store.remove(key);
      throw error;
    }
  });

  router.add("POST", "/v1/media/uploads", async (req) => {
    const caller = requireCaller(db, req);
    limitUploads(caller.userId);
    const body = ((await req.json()) ?? {}) as Record<string, unknown>;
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
    const chunk = testFaults(db).uploadChunkBytes ?? UPLOAD_CHUNK_BYTES;
    return { status: 201, body: { id, chunk, offset: 0 } };
  });

  router.add("GET", "/v1/media/uploads/{id}", (req) => {
    const upload = findUpload(req.params.id ?? "", requireCaller(db, req));
    return {
      body: { id: upload.id, offset: upload.received, size: upload.size },
      headers: { "Upload-Offset": String(upload.received), "Upload-Length": String(upload.size) },
    };
  });

  router.add("PATCH", "/v1/media/uploads/{id}", async (req, res) => {
    const upload = findUpload(req.params.id ?? "", requireCaller(db, req));
    const offset = parseOffsetHeader(req.headers["upload-offset"]);
    if (busy.has(upload.id) || offset !== upload.received) return conflict(upload.received);
    const fault = takeAppendFault(db);
    if (fault === "error")
      return { status: 503, body: { error: { code: "injected_failure", retry_after: 0 } } };
    busy.add(upload.id);
    try {
      return await appendBytes(upload, offset, req.raw, res, fault === "drop");
    } finally {
      busy.delete(upload.id);
    }
  });

  async function appendBytes(
    upload: UploadRow,
    offset: number,
    source: IncomingMessage,
    res: ServerResponse,
    dropHalfway: boolean,
  ) {
    const key = `uploads/${upload.id}`;
    const writer = await store.openWriter(key, offset);
    const remaining = upload.size - offset;
    const declared = Number(source.headers["content-length"]);
    const dropAfter = dropHalfway ? Math.floor((Number.isFinite(declared) ? declared : remaining) / 2) : -1;
    let written = 0;
    let failure: unknown;
    try {
      for await (const chunk of source as AsyncIterable<Buffer>) {
        if (written + chunk.length > remaining) throw new HttpError(413, TOO_LARGE_TEXT, "too_large");
        const piece = dropAfter >= 0 ? chunk.subarray(0, Math.max(0, dropAfter - written)) : chunk;
        if (piece.length && !writer.write(piece)) await once(writer, "drain");
        written += piece.length;
        if (dropAfter >= 0 && written >= dropAfter) {
          // An injected fault: the connection drops in the middle of the chunk.
          break;
        }
      }
    } catch (error) {
      failure = error;
    }
    // An injected drop cuts the connection even when the body ended before the halfway mark.
    if (dropAfter >= 0) res.destroy();
    writer.end();
    await finished(writer).catch(() => undefined);
    // What actually reached the store counts, also after a dropped connection.
    const received = Math.min(upload.size, await store.size(key));
    if (!uploadExists(upload.id)) {
      await store.remove(key);
      throw new HttpError(404, UPLOAD_NOT_FOUND_TEXT, "not_found");
    }
    setReceived(upload.id, received);
    const connectionLost =
      dropAfter >= 0 || res.destroyed || (failure !== undefined && !(failure instanceof HttpError));
    if (connectionLost) return "handled" as const;
    if (failure) throw failure;
    return { body: { offset: received }, headers: { "Upload-Offset": String(received) } };
  }

  router.add("POST", "/v1/media/uploads/{id}/complete", async (req) => {
    const caller = requireCaller(db, req);
    const upload = findUpload(req.params.id ?? "", caller);
    if (busy.has(upload.id) || upload.received !== upload.size) return conflict(upload.received);
    const row: MediaRow = {
      id: newId(),
      owner_id: caller.userId,
      name: upload.name,
      mime: upload.mime,
      size: upload.size,
      enc: upload.enc,
    };
    await store.move(`uploads/${upload.id}`, `objects/${row.id}`);
    db.transaction(() => {
      insertMedia(row);
      db.prepare("DELETE FROM media_uploads WHERE id = ?").run(upload.id);
    })();
    return { body: mediaReply(row) };
  });

  router.add("DELETE", "/v1/media/uploads/{id}", async (req) => {
    const upload = findUpload(req.params.id ?? "", requireCaller(db, req));
    db.prepare("DELETE FROM media_uploads WHERE id = ?").run(upload.id);
    // An append still in flight removes the bytes itself when it ends.
    if (!busy.has(upload.id)) await store.remove(`uploads/${upload.id}`);
    return undefined;
  });

  const findMedia = (id: string): MediaRow => {
    const row = db.prepare("SELECT * FROM media WHERE id = ?").get(id) as MediaRow | undefined;
    if (!row) throw new HttpError(404, MEDIA_NOT_FOUND_TEXT, "not_found");
    return row;
  };

  // Media ids are random UUIDs handed only to the uploader and to those it shares the message with.
  router.add("GET", "/v1/media/{media}/ticket", (req) => {
    requireCaller(db, req);
    const media = findMedia(req.params.media ?? "");
    const exp = Math.floor(Date.now() / 1000) + TICKET_SECONDS;
    const ticket = ticketSignature(media.id, exp);
    return { body: { url: `/v1/media/${media.id}?exp=${exp}&ticket=${ticket}`, exp } };
  });

  router.add("GET", "/v1/media/{media}", async (req, res) => {
    const media = findMedia(req.params.media ?? "");
    authorizeRead(db, req, media.id);
    const inline = !media.enc && INLINE_TYPES.has(media.mime);
    res.writeHead(200, {
      "Content-Type": inline ? media.mime : "application/octet-stream",
      "Content-Length": String(media.size),
      "Content-Disposition": inline ? "inline" : "attachment",
      "Content-Security-Policy": "default-src 'none'; sandbox",
      "X-Content-Type-Options": "nosniff",
      "Cache-Control": "private, max-age=600",
    });
    await pipeline(store.openReader(`objects/${media.id}`), res).catch(() => res.destroy());
    return "handled" as const;
  });

  function authorizeRead(database: Db, req: Request, mediaId: string): void {
    const ticket = req.url.searchParams.get("ticket");
    if (ticket !== null) {
      const exp = Number(req.url.searchParams.get("exp"));
      const expected = Buffer.from(ticketSignature(mediaId, exp));
      const given = Buffer.from(ticket);
      const valid = expected.length === given.length && timingSafeEqual(expected, given);
      if (!valid || !Number.isFinite(exp) || exp * 1000 < Date.now()) {
        throw new HttpError(403, "Bağlantının süresi doldu", "ticket_expired");
      }
      return;
    }
    const token = bearerToken(req);
    if (!token || !findToken(database, token, "access")) {
      throw new HttpError(401, "Oturum süresi doldu, yeniden giriş yap", "unauthorized");
    }
  }
}
