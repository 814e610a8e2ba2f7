import type { Db } from "../db";
import { HttpError } from "../http";
import { nowIso } from "../tokens";

/** Files up to 24 MiB may come in one request; larger ones use the resumable upload. */
export const ONE_REQUEST_LIMIT = 25_165_824;
export const DEFAULT_UPLOAD_LIMIT = 2_147_483_648;

export const TOO_LARGE_TEXT = "Dosya çok büyük";

/** A body over its limit is a file too large, in the media area's words. */
export function tooLargeAsFile(error: unknown): unknown {
  return error instanceof HttpError && error.status === 413
    ? new HttpError(413, TOO_LARGE_TEXT, "too_large")
    : error;
}

export interface MediaRow {
  id: string;
  owner_id: string;
  name: string;
  mime: string;
  size: number;
  enc: string | null;
}

export function mediaKind(mime: string): "image" | "video" | "audio" | "file" {
  const major = mime.split("/")[0]?.toLowerCase();
  return major === "image" || major === "video" || major === "audio" ? major : "file";
}

export function cleanMime(value: unknown): string {
  const mime = typeof value === "string" ? value.split(";")[0]?.trim().toLowerCase() : "";
  return mime && /^[\w.+-]+\/[\w.+-]+$/.test(mime) ? mime.slice(0, 100) : "application/octet-stream";
}

export function cleanName(value: unknown): string {
  return typeof value === "string" ? value.replace(/[\r\n\0]/g, "").slice(0, 255) : "";
}

export function cleanEnc(value: unknown): string | null {
  if (value === undefined || value === null || value === "") return null;
  if (value !== "wmv1") throw new HttpError(400, "Bilinmeyen şifreleme biçimi", "bad_enc");
  return value;
}

export function mediaReply(row: MediaRow) {
  return {
    media: { id: row.id, url: `/v1/media/${row.id}`, size: row.size, mime: row.mime, name: row.name },
    kind: row.enc ? "file" : mediaKind(row.mime),
  };
}

export function insertMedia(db: Db, row: MediaRow): void {
  db.prepare(
    "INSERT INTO media (id, owner_id, name, mime, size, enc, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
  ).run(row.id, row.owner_id, row.name, row.mime, row.size, row.enc, nowIso());
}
