import type { ServiceContext } from "../context";
import type { MediaStore } from "./store";

/** What the media area's modules share, one per running service. */
export interface MediaContext extends ServiceContext {
  store: MediaStore;
  /** Counts one upload request of a user against the upload rate limit. */
  limitUploads(userId: string): void;
}
