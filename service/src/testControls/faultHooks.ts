import type { ServerResponse } from "node:http";
import type { LogView } from "../kt";

/** Places where tests inject failures into ordinary areas; outside tests every hook stays unset. */
export interface FaultHooks {
  /**
   * The body of a resumable-upload append as the upload reads it: a hook may cut it short (and the
   * connection with it) or refuse the append outright.
   */
  appendBody?(
    body: AsyncIterable<Buffer>,
    res: ServerResponse,
    expectedBytes: number,
  ): AsyncIterable<Buffer> | "error";
  /** Chunk size handed out by new resumable uploads. */
  uploadChunkBytes?: number;
  /** Holds a completion of a resumable upload, so tests can run several at once. */
  holdCompletion?(): Promise<void>;
  /** Runs between moving a finished upload's bytes and recording them; throwing there stands for a crash. */
  afterUploadMove?(): void;
  /** What the key-transparency log serves: the honest log unless a test asks for a forged view. */
  ktView?: LogView;
  /** Asked after an administration change is applied; true cuts the connection instead of replying. */
  dropAdminReply?(): boolean;
  /** The ticket endpoint of the live socket answers this status instead of a ticket. */
  ticketStatus?: number;
  /** Users whose pings on the live socket go unanswered. */
  unansweredPings?: Set<string>;
  /** Users whose next message sends on the live socket are refused with a flood wait of `retryAfter` seconds. */
  floodWaits?: Map<string, { retryAfter: number; left: number }>;
  /** How the last socket upgrade asked to open, kept only while test controls are on. */
  lastUpgrade?: { ticket: boolean; protocols: string[] };
}
