import type { WebSocket } from "ws";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { sendMessage } from "../messages";
import { RATE_LIMITED_TEXT, rateCounter } from "../rateLimit";
import { checkTexts } from "../requestBody";
import type { Caller } from "../tokens";
import type { Frame } from "./frameCodec";
import { sendFrame } from "./hub";

/** Frames one device may send per window (pings aside) before it is told to wait. */
export const DEFAULT_SEND_LIMIT = { count: 40, windowMs: 10_000 };

export interface LiveSession {
  ctx: ServiceContext;
  ws: WebSocket;
  caller: Caller;
}

/** Frames counted per device across all its sockets. */
export function sendCounter(ctx: ServiceContext) {
  const limit = ctx.settings.liveSendLimit ?? DEFAULT_SEND_LIMIT;
  return rateCounter(limit.count, limit.windowMs, ctx.clock.now);
}

export type SendCounter = ReturnType<typeof sendCounter>;

const floodWait = (id: string | undefined, retryAfter: number): Frame => ({
  v: 1,
  type: "flood.wait",
  ...(id ? { id } : {}),
  payload: { code: "flood", retry_after: retryAfter, message: RATE_LIMITED_TEXT },
});

const errorFrame = (id: string | undefined, error: HttpError): Frame => ({
  v: 1,
  type: "error",
  ...(id ? { id } : {}),
  payload: {
    code: error.code,
    message: error.message,
    retryable: error.status >= 500 || error.status === 429,
  },
});

function asHttpError(error: unknown): HttpError {
  if (error instanceof HttpError) return error;
  console.error("live frame failed:", error instanceof Error ? error.message : error);
  return new HttpError(500, "Sunucu hatası", "internal");
}

/** A forced wait set by the test controls for the user's next message, in seconds, or 0. */
function forcedWait(ctx: ServiceContext, userId: string): number {
  const wait = ctx.faults.floodWaits?.get(userId);
  if (!wait || wait.left <= 0) return 0;
  wait.left -= 1;
  return wait.retryAfter;
}

function receiveMessage({ ctx, ws, caller }: LiveSession, frame: Frame): void {
  const payload = frame.payload;
  if (!frame.id || !payload || typeof payload !== "object" || Array.isArray(payload)) {
    throw new HttpError(400, "Geçersiz mesaj", "bad_request");
  }
  checkTexts(payload);
  const record = payload as Record<string, unknown>;
  const conversationId = typeof record.conversation_id === "string" ? record.conversation_id : "";
  const row = sendMessage(ctx, caller, conversationId, { ...record, client_id: frame.id }, ws);
  sendFrame(ws, {
    v: 1,
    type: "msg.ok",
    id: frame.id,
    payload: {
      message_id: row.id,
      conversation_id: row.conversation_id,
      seq: row.seq,
      created_at: row.created_at,
    },
  });
}

/** What one socket does with the frames it receives. */
export function frameHandler(session: LiveSession, sends: SendCounter) {
  const { ctx, ws, caller } = session;

  return (frame: Frame): void => {
    if (frame.type === "ping") {
      if (!ctx.faults.unansweredPings?.has(caller.userId)) {
        sendFrame(ws, { v: 1, type: "pong", ...(frame.id ? { id: frame.id } : {}) });
      }
      return;
    }
    if (frame.type === "pong") return;
    const wait =
      sends.count(caller.deviceId) || (frame.type === "msg.send" ? forcedWait(ctx, caller.userId) : 0);
    if (wait > 0) {
      sendFrame(ws, floodWait(frame.id, wait));
      return;
    }
    try {
      if (frame.type === "msg.send") receiveMessage(session, frame);
      // Other types have no service side yet; they are let go without a reply.
    } catch (error) {
      sendFrame(ws, errorFrame(frame.id, asHttpError(error)));
    }
  };
}
