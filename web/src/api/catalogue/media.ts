import { ApiError } from "../errors";
import { type UploadMediaOptions, uploadMedia } from "../mediaUpload";
import { encodedQuery, encodedSegment } from "../pathSegments";
import { rawRequest } from "../rawRequest";
import type { OperationContext, ServiceRecord } from "./context";

export const GIF_FAILED_TEXT = "GIF indirilemedi";

export function mediaOperations(ctx: OperationContext) {
  return {
    uploadMedia: (file: Blob, options: UploadMediaOptions = {}) => uploadMedia(ctx.token, file, options),
    gifSearch: (text: string) =>
      ctx.call<{ gifs: { id: string; preview: string; url: string }[] }>(
        "GET",
        `/v1/gifs/search?q=${encodedQuery(text)}`,
      ),
    /** The image bytes of a GIF search result, through the service's proxy. */
    async gifBlob(url: string): Promise<Blob> {
      const response = await rawRequest(
        `/v1/gifs/media?u=${encodedQuery(url)}`,
        {},
        ctx.token(),
        GIF_FAILED_TEXT,
      );
      if (!response.ok) throw new ApiError(GIF_FAILED_TEXT, response.status);
      try {
        return await response.blob();
      } catch {
        throw new ApiError(GIF_FAILED_TEXT, 0, "network_error");
      }
    },
    stickerPacks: () => ctx.call<{ packs: ServiceRecord[] }>("GET", "/v1/sticker-packs"),
    stickerPack: async (pack: string) =>
      ctx.call<{ pack: { id: string; title: string; stickers: ServiceRecord[]; installed: boolean } }>(
        "GET",
        `/v1/sticker-packs/${encodedSegment(pack)}`,
      ),
    createStickerPack: (title: string, mediaIds: string[]) =>
      ctx.call("POST", "/v1/sticker-packs", { title, stickers: mediaIds.map((media_id) => ({ media_id })) }),
    installStickerPack: async (pack: string, install: boolean) =>
      ctx.call(install ? "POST" : "DELETE", `/v1/sticker-packs/${encodedSegment(pack)}/install`),
    deleteStickerPack: async (pack: string) =>
      ctx.call("DELETE", `/v1/sticker-packs/${encodedSegment(pack)}`),
  };
}
