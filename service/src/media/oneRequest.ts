import { once } from "node:events";
import type { Writable } from "node:stream";
import { finished } from "node:stream/promises";
import { HttpError } from "../http";
import { newId, requireCaller } from "../tokens";
import type { MediaContext } from "./context";
import { boundaryOf, type PartSink, readMultipart } from "./multipart";
import {
  cleanEnc,
  cleanMime,
  cleanName,
  insertMedia,
  type MediaRow,
  mediaReply,
  ONE_REQUEST_LIMIT,
  TOO_LARGE_TEXT,
} from "./records";

/** Headroom for the form's boundaries and part headers around the file. */
const FORM_OVERHEAD_BYTES = 64 * 1024;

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

/** Files up to 24 MiB in one multipart request: an optional "enc" field, then the "file" field. */
export function registerOneRequestUpload({ db, router, store, limitUploads }: MediaContext): void {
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
      insertMedia(db, row);
      return { body: mediaReply(row) };
    } catch (error) {
      file?.writer.destroy();
      await store.remove(key);
      throw error;
    }
  });
}
