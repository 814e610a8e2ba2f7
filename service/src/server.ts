import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { registerAdminConsole } from "./admin";
import { registerAuth } from "./auth";
import { registerBackup } from "./backup";
import { systemClock } from "./clock";
import type { ServiceContext } from "./context";
import { registerConversations } from "./conversations";
import { applyCors } from "./cors";
import { type Db, openDatabase } from "./db";
import { registerDiagnostics } from "./diagnostics";
import { registerHealth } from "./health";
import {
  backstopMs,
  badPath,
  bodyDeadline,
  collect,
  DEFAULT_TIME_LIMITS,
  HttpError,
  limitedBody,
  MAX_JSON_BYTES,
  type Request,
  type RequestTimeLimits,
  Router,
  sendError,
  sendJson,
} from "./http";
import { registerKeys } from "./keys";
import { registerKt } from "./kt";
import { registerLive } from "./live";
import { LiveHub } from "./live/hub";
import { registerLocale } from "./locale";
import { registerMedia } from "./media";
import { registerMessages } from "./messages";
import { registerPrivacy } from "./privacy";
import { parseJsonBody } from "./requestBody";
import type { ServiceSettings } from "./settings";
import { serveWebFile } from "./static";
import { registerTestControls } from "./testControls";

/** Area modules, each registering its own routes. */
const areas: ReadonlyArray<(ctx: ServiceContext) => void | Promise<void>> = [
  registerHealth,
  registerLocale,
  registerPrivacy,
  registerKt,
  registerKeys,
  registerConversations,
  registerMessages,
  registerMedia,
  registerDiagnostics,
  registerBackup,
  registerAdminConsole,
];

export interface RunningService {
  url: string;
  server: Server;
  db: Db;
  close(): Promise<void>;
}

export async function startService(settings: ServiceSettings): Promise<RunningService> {
  const db = openDatabase(settings.dataDir);
  const router = new Router();
  const ctx: ServiceContext = { db, router, settings, clock: systemClock(), faults: {}, live: new LiveHub() };
  const auth = registerAuth(ctx);
  for (const register of areas) await register(ctx);
  const attachLive = registerLive(ctx);
  if (settings.testControls) registerTestControls(ctx, auth);

  const limits = { ...DEFAULT_TIME_LIMITS, ...settings.timeLimits };
  const server = createServer(
    {
      headersTimeout: limits.headersMs,
      requestTimeout: backstopMs(limits),
      connectionsCheckingInterval: Math.min(1000, limits.headersMs / 4),
    },
    (req, res) => {
      handle(ctx, limits, req, res).catch((error: unknown) => {
        if (!res.headersSent) sendError(res, asHttpError(error));
        else res.destroy();
      });
    },
  );
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(settings.port, settings.host, resolve);
  });
  const stopLive = attachLive(server);
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://${settings.host}:${port}`,
    server,
    db,
    close: () =>
      new Promise<void>((resolve) => {
        stopLive();
        server.closeAllConnections();
        server.close(() => {
          db.close();
          resolve();
        });
      }),
  };
}

async function handle(
  ctx: ServiceContext,
  limits: RequestTimeLimits,
  req: IncomingMessage,
  res: ServerResponse,
): Promise<void> {
  const startedAt = Date.now();
  applyCors(req, res, ctx.settings.allowedOrigins);
  const method = req.method ?? "GET";
  if (method === "OPTIONS") {
    res.writeHead(204).end();
    return;
  }
  const url = requestUrl(req.url);
  const found = ctx.router.match(method, url.pathname);
  if (found === "wrong_method") throw new HttpError(405, "Bu işlem desteklenmiyor", "method_not_allowed");
  if (found) {
    const stream = (maxBytes: number) =>
      limitedBody(req, maxBytes, limits.bodyIdleMs, bodyDeadline(req, maxBytes, limits, startedAt));
    let body: Buffer | undefined;
    const bytes = async () => {
      body ??= await collect(stream(MAX_JSON_BYTES));
      return body;
    };
    const request: Request = {
      method,
      url,
      params: found.params,
      headers: req.headers,
      raw: req,
      bytes,
      stream,
      json: async () => parseJsonBody(await bytes()),
    };
    const reply = await found.handler(request, res);
    if (reply === "handled") return;
    sendJson(res, reply?.status ?? (reply?.body === undefined ? 204 : 200), reply?.body, reply?.headers);
    return;
  }
  if ((method === "GET" || method === "HEAD") && ctx.settings.webDist && !url.pathname.startsWith("/v1/")) {
    if (await serveWebFile(ctx.settings.webDist, url.pathname, req, res, method === "HEAD")) return;
  }
  throw new HttpError(404, "Bulunamadı", "not_found");
}

/** The request target as a URL; an absolute-form target with a broken host is the client's fault. */
function requestUrl(target: string | undefined): URL {
  try {
    return new URL(target ?? "/", "http://service.invalid");
  } catch {
    throw badPath();
  }
}

function asHttpError(error: unknown): HttpError {
  if (error instanceof HttpError) return error;
  console.error("unhandled service error:", error instanceof Error ? error.message : error);
  return new HttpError(500, "Sunucu hatası", "internal");
}
