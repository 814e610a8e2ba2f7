import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer } from "ws";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { onSessionEnd } from "../sessionEnds";
import { type Caller, findToken } from "../tokens";
import { decodeFrame, type Frame } from "./frameCodec";
import { frameHandler, sendCounter } from "./frameHandlers";
import { CLOSE, sendFrame } from "./hub";
import type { TicketBook } from "./tickets";

export const LIVE_PATH = "/v1/ws";
export const BINARY_PROTOCOL = "zelk.pb";
const TOKEN_PROTOCOL_PREFIX = "zelk.jwt.";
/** The largest frame a client may send: a message at its size limits, with room for JSON escapes. */
export const MAX_FRAME_BYTES = 1024 * 1024;
/** How often the service looks for sockets whose session ran out without a sign-out. */
const SESSION_SWEEP_MS = 60_000;
const OPEN_BRACE = 0x7b;

/** An upgrade refused before it became a socket: a plain HTTP reply in the error shape, then the end. */
function refuse(socket: Duplex, error: HttpError): void {
  const text = JSON.stringify({ error: { message: error.message, code: error.code, retry_after: 0 } });
  socket.end(
    `HTTP/1.1 ${error.status} ${error.code}\r\n` +
      "Content-Type: application/json; charset=utf-8\r\n" +
      `Content-Length: ${Buffer.byteLength(text)}\r\n` +
      "Connection: close\r\n\r\n" +
      text,
  );
}

function offeredProtocols(req: IncomingMessage): string[] {
  return (req.headers["sec-websocket-protocol"] ?? "")
    .split(",")
    .map((name) => name.trim())
    .filter(Boolean);
}

const deviceActive = (ctx: ServiceContext, deviceId: string) =>
  !!ctx.db
    .prepare(
      `SELECT 1 FROM devices d JOIN tokens t ON t.device_id = d.id
       WHERE d.id = ? AND d.revoked_at IS NULL AND t.expires_at > ? LIMIT 1`,
    )
    .get(deviceId, Math.floor(ctx.clock.now() / 1000));

const unauthorized = () => new HttpError(401, "Oturum süresi doldu, yeniden giriş yap", "unauthorized");

/** What the socket library would refuse in plain text: refused here first, in the error shape. */
function checkHandshake(req: IncomingMessage): void {
  const key = req.headers["sec-websocket-key"];
  const upgrade = req.headers.upgrade?.toLowerCase();
  const valid =
    req.method === "GET" &&
    upgrade === "websocket" &&
    req.headers["sec-websocket-version"] === "13" &&
    typeof key === "string" &&
    /^[+/0-9A-Za-z]{22}==$/.test(key);
  if (!valid) throw new HttpError(400, "Geçersiz bağlantı isteği", "bad_upgrade");
}

/** Who opens the socket: a ticket in the query, else the access token carried as a sub-protocol. */
function authenticate(
  ctx: ServiceContext,
  tickets: TicketBook,
  req: IncomingMessage,
  url: URL,
): Caller & { probe?: boolean } {
  const protocols = offeredProtocols(req);
  if (!protocols.includes(BINARY_PROTOCOL)) {
    throw new HttpError(400, "Desteklenmeyen bağlantı biçimi", "bad_protocol");
  }
  const ticket = url.searchParams.get("ticket");
  if (ticket !== null) {
    const caller = ticket ? tickets.redeem(ticket) : undefined;
    if (!caller || !deviceActive(ctx, caller.deviceId)) {
      throw new HttpError(401, "Bağlantı bileti geçersiz", "ticket_invalid");
    }
    return caller;
  }
  const token = protocols
    .find((name) => name.startsWith(TOKEN_PROTOCOL_PREFIX))
    ?.slice(TOKEN_PROTOCOL_PREFIX.length);
  const caller = token ? findToken(ctx, token, "access") : undefined;
  if (!caller) throw unauthorized();
  return caller;
}

/** A received message as a frame; undefined when it is not one. */
function readFrame(data: Buffer, isBinary: boolean): Frame | undefined {
  if (isBinary && data[0] !== OPEN_BRACE) {
    const frame = decodeFrame(data);
    return frame.type ? frame : undefined;
  }
  try {
    const parsed: unknown = JSON.parse(data.toString("utf8"));
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return undefined;
    const frame = parsed as Partial<Frame>;
    if (typeof frame.type !== "string" || !frame.type) return undefined;
    if (frame.id !== undefined && typeof frame.id !== "string") return undefined;
    return {
      v: typeof frame.v === "number" ? frame.v : 1,
      type: frame.type,
      id: frame.id,
      payload: frame.payload,
    };
  } catch {
    return undefined;
  }
}

/** What tests may check of an upgrade: whether a ticket came, and the offered protocols with tokens masked. */
function recordUpgrade(ctx: ServiceContext, req: IncomingMessage, url: URL): void {
  ctx.faults.lastUpgrade = {
    ticket: url.searchParams.has("ticket"),
    protocols: offeredProtocols(req).map((name) =>
      name.startsWith(TOKEN_PROTOCOL_PREFIX) ? `${TOKEN_PROTOCOL_PREFIX}…` : name,
    ),
  };
}

const badFrame: Frame = {
  v: 1,
  type: "error",
  payload: { code: "bad_frame", message: "Geçersiz çerçeve", retryable: false },
};

/**
 * The live socket on the service's HTTP server: authenticates the upgrade, speaks the binary frame form, and
 * closes a device's sockets when its session ends. Returns the function that stops it.
 */
export function attachLiveSockets(ctx: ServiceContext, server: Server, tickets: TicketBook): () => void {
  const hub = ctx.live;
  const sends = sendCounter(ctx);
  const sockets = new WebSocketServer({
    noServer: true,
    maxPayload: MAX_FRAME_BYTES,
    handleProtocols: (offered) => (offered.has(BINARY_PROTOCOL) ? BINARY_PROTOCOL : false),
  });
  const instance = crypto.randomUUID();

  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on("error", () => socket.destroy());
    let caller: Caller & { probe?: boolean };
    try {
      const url = new URL(req.url ?? "/", "http://service.invalid");
      if (ctx.settings.testControls) recordUpgrade(ctx, req, url);
      if (url.pathname !== LIVE_PATH) throw new HttpError(404, "Bulunamadı", "not_found");
      checkHandshake(req);
      caller = authenticate(ctx, tickets, req, url);
    } catch (error) {
      refuse(socket, error instanceof HttpError ? error : new HttpError(400, "Geçersiz adres", "bad_path"));
      return;
    }
    sockets.handleUpgrade(req, socket, head, (ws) => {
      if (caller.probe) {
        ws.send(JSON.stringify({ ok: true, type: "admin.ws_probe.ok", instance }));
        ws.close(1000);
        return;
      }
      hub.add({ ws, userId: caller.userId, deviceId: caller.deviceId });
      const handle = frameHandler(
        { ctx, ws, caller: { userId: caller.userId, deviceId: caller.deviceId } },
        sends,
      );
      ws.on("error", () => ws.terminate());
      ws.on("message", (data, isBinary) => {
        const frame = readFrame(data as Buffer, isBinary);
        if (frame) handle(frame);
        else sendFrame(ws, badFrame);
      });
      const user = ctx.db.prepare("SELECT username FROM users WHERE id = ?").get(caller.userId) as
        | { username: string | null }
        | undefined;
      sendFrame(ws, {
        v: 1,
        type: "hello.ok",
        payload: {
          user_id: caller.userId,
          device_id: caller.deviceId,
          username: user?.username ?? "",
          server_time: ctx.clock.now(),
          instance,
        },
      });
    });
  });

  const stopListening = onSessionEnd(ctx.db, (deviceId) => hub.closeDevice(deviceId));
  const sweep = setInterval(() => {
    for (const socket of hub.all()) {
      if (!deviceActive(ctx, socket.deviceId)) socket.ws.close(CLOSE.sessionEnded);
    }
  }, SESSION_SWEEP_MS);
  sweep.unref();

  return () => {
    stopListening();
    clearInterval(sweep);
    hub.closeAll();
    sockets.close();
  };
}
