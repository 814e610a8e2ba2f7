// Media objects: the one-request upload, the resumable upload, tickets and ticketed downloads. Bytes stream
// between the socket and the store; no file is gathered into memory whole.
import type { ServiceContext } from "../context";
import { rateLimiter } from "../rateLimit";
import type { MediaContext } from "./context";
import { registerOneRequestUpload } from "./oneRequest";
import { recoverMedia } from "./recovery";
import { registerResumableUpload } from "./resumable";
import { diskMediaStore, memoryMediaStore } from "./store";
import { registerTickets } from "./tickets";

export { DEFAULT_UPLOAD_LIMIT, ONE_REQUEST_LIMIT } from "./records";

export async function registerMedia(service: ServiceContext): Promise<void> {
  const ctx: MediaContext = {
    ...service,
    store: service.settings.dataDir ? diskMediaStore(service.settings.dataDir) : memoryMediaStore(),
    limitUploads: rateLimiter(120, 60_000),
  };
  await recoverMedia(ctx);
  registerOneRequestUpload(ctx);
  registerResumableUpload(ctx);
  registerTickets(ctx);
}
