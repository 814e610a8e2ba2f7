import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { pipeline } from "node:stream/promises";
import { HttpError, type Request } from "../http";
import { bearerToken, findToken, requireCaller } from "../tokens";
import type { MediaContext } from "./context";
import type { MediaRow } from "./records";

export const TICKET_SECONDS = 600;

const MEDIA_NOT_FOUND_TEXT = "Dosya bulunamadı";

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

/** Short-lived signed links to a media object, and the downloads they (or an access token) open. */
export function registerTickets(ctx: MediaContext): void {
  const { db, router, store, clock } = ctx;
  const ticketKey = randomBytes(32);
  const ticketSignature = (mediaId: string, exp: number) =>
    createHmac("sha256", ticketKey).update(`${mediaId}.${exp}`).digest("base64url");

  const findMedia = (id: string): MediaRow => {
    const row = db.prepare("SELECT * FROM media WHERE id = ?").get(id) as MediaRow | undefined;
    if (!row) throw new HttpError(404, MEDIA_NOT_FOUND_TEXT, "not_found");
    return row;
  };

  // Media ids are random UUIDs handed only to the uploader and to those it shares the message with.
  router.add("GET", "/v1/media/{media}/ticket", (req) => {
    requireCaller(ctx, req);
    const media = findMedia(req.params.media ?? "");
    const exp = Math.floor(clock.now() / 1000) + TICKET_SECONDS;
    const ticket = ticketSignature(media.id, exp);
    return { body: { url: `/v1/media/${media.id}?exp=${exp}&ticket=${ticket}`, exp } };
  });

  router.add("GET", "/v1/media/{media}", async (req, res) => {
    const media = findMedia(req.params.media ?? "");
    authorizeRead(req, media.id);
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

  function authorizeRead(req: Request, mediaId: string): void {
    const ticket = req.url.searchParams.get("ticket");
    if (ticket !== null) {
      const exp = Number(req.url.searchParams.get("exp"));
      const expected = Buffer.from(ticketSignature(mediaId, exp));
      const given = Buffer.from(ticket);
      const valid = expected.length === given.length && timingSafeEqual(expected, given);
      if (!valid || !Number.isFinite(exp) || exp * 1000 < clock.now()) {
        throw new HttpError(403, "Bağlantının süresi doldu", "ticket_expired");
      }
      return;
    }
    const token = bearerToken(req);
    if (!token || !findToken(ctx, token, "access")) {
      throw new HttpError(401, "Oturum süresi doldu, yeniden giriş yap", "unauthorized");
    }
  }
}
