import type { IncomingMessage, ServerResponse } from "node:http";
import type { Socket } from "node:net";

/** Every failure leaves the service in this shape; the client's request layer reads it. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code: string,
    readonly retryAfter = 0,
  ) {
    super(message);
  }
}

export type Params = Record<string, string>;

export interface Request {
  method: string;
  url: URL;
  params: Params;
  headers: IncomingMessage["headers"];
  raw: IncomingMessage;
  /** Parsed JSON body; undefined when the body was empty. */
  json(): Promise<unknown>;
  bytes(): Promise<Buffer>;
  /** The body as it arrives, cut off with 413 past `maxBytes` and with 408 when it stalls or runs late. */
  stream(maxBytes: number): AsyncIterable<Buffer>;
}

export type Reply = { status?: number; body?: unknown; headers?: Record<string, string> } | undefined;
export type Handler = (req: Request, res: ServerResponse) => Promise<Reply | "handled"> | Reply | "handled";

interface Route {
  method: string;
  pattern: RegExp;
  names: string[];
  handler: Handler;
}

/** Paths are written as "/v1/users/{id}"; a parameter matches one path segment. */
export class Router {
  private readonly routes: Route[] = [];

  add(method: string, path: string, handler: Handler): this {
    const names: string[] = [];
    const source = path
      .split("/")
      .map((segment) => {
        const name = /^\{(\w+)\}$/.exec(segment)?.[1];
        if (!name) return segment.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
        names.push(name);
        return "([^/]+)";
      })
      .join("/");
    this.routes.push({ method, pattern: new RegExp(`^${source}$`), names, handler });
    return this;
  }

  match(method: string, pathname: string): { handler: Handler; params: Params } | "wrong_method" | undefined {
    let pathMatched = false;
    for (const route of this.routes) {
      const found = route.pattern.exec(pathname);
      if (!found) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params: Params = {};
      route.names.forEach((name, i) => {
        params[name] = decodeParam(found[i + 1] ?? "");
      });
      return { handler: route.handler, params };
    }
    return pathMatched ? "wrong_method" : undefined;
  }
}

/** Path parameters are ids and names: a broken escape or a NUL is the client's fault, never the service's. */
function decodeParam(text: string): string {
  let decoded: string;
  try {
    decoded = decodeURIComponent(text);
  } catch {
    throw badPath();
  }
  if (decoded.includes("\0")) throw badPath();
  return decoded;
}

export const badPath = () => new HttpError(400, "Geçersiz adres", "bad_path");

export const MAX_JSON_BYTES = 4 * 1024 * 1024;

export const tooLarge = () => new HttpError(413, "İstek çok büyük", "payload_too_large");

/**
 * How long a client may take to send a request: its headers, each pause in its body, and the whole of it.
 * Large bodies (uploads) get `requestMs` plus the time their size takes at `minBytesPerSecond`, so a
 * slow but steady connection can still send a file while a trickle cannot hold the request open.
 */
export interface RequestTimeLimits {
  headersMs: number;
  bodyIdleMs: number;
  requestMs: number;
  minBytesPerSecond: number;
}

/** The longest any body may take, however large. */
const MAX_BODY_MS = 10 * 60_000;

export const DEFAULT_TIME_LIMITS: RequestTimeLimits = {
  headersMs: 20_000,
  bodyIdleMs: 20_000,
  requestMs: 60_000,
  minBytesPerSecond: 32 * 1024,
};

/** When a body that started at `startedAt` must have arrived whole, for its declared or largest size. */
export function bodyDeadline(
  req: IncomingMessage,
  maxBytes: number,
  limits: RequestTimeLimits,
  startedAt: number,
) {
  const declared = Number(req.headers["content-length"]);
  const size = Number.isFinite(declared) ? Math.min(declared, maxBytes) : maxBytes;
  return startedAt + Math.min(MAX_BODY_MS, limits.requestMs + (size / limits.minBytesPerSecond) * 1000);
}

/** Node's own limit on receiving a request, behind the bodies' limits, which answer in the error shape first. */
export const backstopMs = (limits: RequestTimeLimits) =>
  Math.max(limits.requestMs, MAX_BODY_MS) + limits.headersMs;

const tooSlow = () => new HttpError(408, "İstek zaman aşımına uğradı", "request_timeout");

/**
 * The body of `req` chunk by chunk, counted as it arrives: more than `maxBytes` fails with 413, a pause
 * longer than the idle limit or a body still arriving at `deadline` with 408. The socket is left to the
 * caller, which answers and then closes it.
 */
export async function* limitedBody(
  req: IncomingMessage,
  maxBytes: number,
  idleMs: number,
  deadline: number,
): AsyncGenerator<Buffer> {
  const declared = Number(req.headers["content-length"]);
  if (declared > maxBytes) throw tooLarge();
  const chunks = req[Symbol.asyncIterator]() as AsyncIterator<Buffer>;
  let size = 0;
  for (;;) {
    const next = chunks.next();
    // A request cut off after the reply rejects this read; nobody waits for it then.
    next.catch(() => undefined);
    let timer: NodeJS.Timeout | undefined;
    const wait = Math.max(0, Math.min(idleMs, deadline - Date.now()));
    const late = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(tooSlow()), wait);
    });
    const step = await Promise.race([next, late]).finally(() => clearTimeout(timer));
    if (step.done) return;
    size += step.value.length;
    if (size > maxBytes) throw tooLarge();
    yield step.value;
  }
}

export async function collect(body: AsyncIterable<Buffer>): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of body) chunks.push(chunk);
  return Buffer.concat(chunks);
}

/**
 * A connection that closes while the client is still sending first takes in (and drops) what keeps coming,
 * so the client reads the reply instead of a reset; an endless or stalled sender is cut off.
 */
const DRAIN = { idleMs: 2000, maxMs: 30_000, maxBytes: 64 * 1024 * 1024 };

function drainThenClose(req: IncomingMessage, socket: Socket): void {
  let drained = 0;
  const close = () => socket.destroy();
  let idle = setTimeout(close, DRAIN.idleMs);
  const cap = setTimeout(close, DRAIN.maxMs);
  socket.once("close", () => {
    clearTimeout(idle);
    clearTimeout(cap);
  });
  req.removeAllListeners("readable");
  req.on("data", (chunk: Buffer) => {
    drained += chunk.length;
    clearTimeout(idle);
    idle = drained > DRAIN.maxBytes ? setTimeout(close, 0) : setTimeout(close, DRAIN.idleMs);
  });
  req.resume();
}

/**
 * A reply sent before the request's body has been read whole (refused, too large, too slow) closes the
 * connection once it has been written: the rest of that body is never read as a next request.
 */
function closeIfBodyUnread(res: ServerResponse): void {
  const req = res.req;
  if (!req || req.complete) return;
  res.setHeader("Connection", "close");
  const socket = req.socket as (Socket & { destroySoon?: () => void }) | null;
  if (!socket) return;
  // Node destroys a closing connection as soon as the reply is out, which resets a client still sending;
  // here it only ends its own side, and the drain below decides when the connection goes.
  socket.destroySoon = () => socket.end();
  res.once("finish", () => drainThenClose(req, socket));
}

export function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): void {
  closeIfBodyUnread(res);
  const text = body === undefined ? "" : JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    ...(text ? { "Content-Type": "application/json; charset=utf-8" } : {}),
    "Content-Length": String(Buffer.byteLength(text)),
  });
  res.end(text);
}

export function sendError(res: ServerResponse, error: HttpError): void {
  const headers: Record<string, string> =
    error.retryAfter > 0 ? { "Retry-After": String(error.retryAfter) } : {};
  sendJson(
    res,
    error.status,
    { error: { message: error.message, code: error.code, retry_after: error.retryAfter } },
    headers,
  );
}
