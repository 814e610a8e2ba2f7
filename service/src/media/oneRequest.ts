import { pipeline } from "node:stream/promises";
import { HttpError } from "../http";
import { newId, requireCaller } from "../tokens";
import type { MediaContext } from "./context";
import { readForm } from "./form";
import {
  cleanEnc,
  cleanMime,
  cleanName,
  insertMedia,
  type MediaRow,
  mediaReply,
  ONE_REQUEST_LIMIT,
  tooLargeAsFile,
} from "./records";

/** Headroom for the form's boundaries and part headers around the file. */
const FORM_OVERHEAD_BYTES = 64 * 1024;

/** Files up to 24 MiB in one multipart request: an optional "enc" field, then the "file" field. */
export function registerOneRequestUpload(ctx: MediaContext): void {
  const { db, router, store, limitUploads } = ctx;
  router.add("POST", "/v1/media", async (req) => {
    const caller = requireCaller(ctx, req);
    limitUploads(caller.userId);
    const id = newId();
    const key = `objects/${id}`;
    let file: { name: string; mime: string } | undefined;
    try {
      const fields = await readForm(
        req.stream(ONE_REQUEST_LIMIT + FORM_OVERHEAD_BYTES),
        req.headers["content-type"],
        ONE_REQUEST_LIMIT,
        async (part) => {
          if (part.field !== "file") {
            part.body.resume();
            return;
          }
          file = { name: cleanName(part.filename), mime: cleanMime(part.mime) };
          await pipeline(part.body, await store.openWriter(key, 0));
        },
      );
      if (!file) throw new HttpError(400, "Dosya eksik", "bad_form");
      const row: MediaRow = {
        id,
        owner_id: caller.userId,
        name: file.name,
        mime: file.mime,
        size: await store.size(key),
        enc: cleanEnc(fields.enc),
      };
      insertMedia(db, row);
      return { body: mediaReply(row) };
    } catch (error) {
      await store.remove(key);
      // The whole form is bounded too: past it the file is too large whatever the field says.
      throw tooLargeAsFile(error);
    }
  });
}
