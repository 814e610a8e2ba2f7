import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { registerAuth } from "./auth";
import type { ServiceContext } from "./context";
import { registerConversations } from "./conversations";
import { applyCors } from "./cors";
import { type Db, openDatabase } from "./db";
import { registerDiagnostics } from "./diagnostics";
import { registerHealth } from "./health";
import {
  HttpError,
  MAX_JSON_BYTES,
  parseJson,
  type Request,
  Router,
  readBody,
  sendError,
  sendJson,
} from "./http";
import { registerKeyPlanting } from "./keyPlanting";
import { registerKeys } from "./keys";
import { registerKt } from "./kt";
import { registerLocale } from "./locale";
import { registerMedia } from "./media";
import { registerMessageForging } from "./messageForging";
import { registerMessages } from "./messages";
import { registerPrivacy } from "./privacy";
import { registerRefreshCounter } from "./refreshCounter";
import type { ServiceSettings } from "./settings";
import { serveWebFile } from "./static";
import { registerTestControls } from "./testControls";

/** Area modules, each registering its own routes. */
const areas: ReadonlyArray<(ctx: ServiceContext) => void> = [
  registerHealth,
  registerLocale,
  registerPrivacy,
  registerAuth,
  registerKt,
  registerKeys,
  registerConversations,
  registerMessages,
  registerMedia,
  registerDiagnostics,
  registerTestControls,
  registerKeyPlanting,
  registerRefreshCounter,
  registerMessageForging,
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
  const ctx: ServiceContext = { db, router, settings };
  for (const register of areas) register(ctx);

  const server = createServer((req, res) => {
    handle(ctx, req, res).catch((error: unknown) => {
      if (!res.headersSent) sendError(res, asHttpError(error));
      else res.destroy();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(settings.port, settings.host, resolve);
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://${settings.host}:${port}`,
    server,
    db,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => {
          db.close();
          resolve();
        });
      }),
  };
}

async function handle(ctx: ServiceContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
  applyCors(req, res, ctx.settings.allowedOrigins);
  const method = req.method ?? "GET";
  if (method === "OPTIONS") {
    res.writeHead(204).end();
    return;
  }
  const url = new URL(req.url ?? "/", "http://service.invalid");
  const found = ctx.router.match(method, url.pathname);
  if (found === "wrong_method") throw new HttpError(405, "Bu işlem desteklenmiyor", "method_not_allowed");
  if (found) {
    let body: Buffer | undefined;
    const bytes = async () => {
      body ??= await readBody(req, MAX_JSON_BYTES);
      return body;
    };
    const request: Request = {
      method,
      url,
      params: found.params,
      headers: req.headers,
      raw: req,
      bytes,
      json: async () => parseJson(await bytes()),
    };
    const reply = await found.handler(request, res);
    if (reply === "handled") return;
    sendJson(res, reply?.status ?? (reply?.body === undefined ? 204 : 200), reply?.body, reply?.headers);
    return;
  }
  if ((method === "GET" || method === "HEAD") && ctx.settings.webDist && !url.pathname.startsWith("/v1/")) {
    if (await serveWebFile(ctx.settings.webDist, url.pathname, res, method === "HEAD")) return;
  }
  throw new HttpError(404, "Bulunamadı", "not_found");
}

function asHttpError(error: unknown): HttpError {
  if (error instanceof HttpError) return error;
  console.error("unhandled service error:", error instanceof Error ? error.message : error);
  return new HttpError(500, "Sunucu hatası", "internal");
}
