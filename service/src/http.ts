import type { IncomingMessage, ServerResponse } from "node:http";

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
        params[name] = decodeURIComponent(found[i + 1] ?? "");
      });
      return { handler: route.handler, params };
    }
    return pathMatched ? "wrong_method" : undefined;
  }
}

export const MAX_JSON_BYTES = 4 * 1024 * 1024;

export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        reject(new HttpError(413, "İstek çok büyük", "payload_too_large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

export function parseJson(bytes: Buffer): unknown {
  if (bytes.length === 0) return undefined;
  try {
    return JSON.parse(bytes.toString("utf8"));
  } catch {
    throw new HttpError(400, "Geçersiz istek gövdesi", "invalid_json");
  }
}

export function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): void {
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
