// The local service for real-window tests: started on a free port, and reached by the host through an
// HTTP proxy that sends the build's service origin there.
import { createServer, request as httpRequest } from "node:http";
import { connect } from "node:net";
import { startLocalService as startService } from "../../service/testing/startLocalService.mjs";

/** Starts the local service in memory with test controls on, admitting the app's own origin. */
export const startLocalService = ({ timeout } = {}) =>
  startService({ env: { ZELK_ALLOWED_ORIGINS: "zelk-app://localhost" }, timeout });

/** A call to the service from the test itself; a failure throws with the service's error record. */
export async function serviceCall(serviceUrl, path, body, { token, method } = {}) {
  const reply = await fetch(new URL(path, serviceUrl), {
    method: method ?? (body === undefined ? "GET" : "POST"),
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(15_000),
  });
  const parsed = await reply.json().catch(() => ({}));
  if (!reply.ok) throw new Error(`${path}: ${reply.status} ${JSON.stringify(parsed)}`);
  return parsed;
}

const HOP_BY_HOP = /^(proxy-|connection$|keep-alive$)/i;

function forwardedHeaders(rawHeaders) {
  const lines = [];
  for (let i = 0; i < rawHeaders.length; i += 2) {
    if (!HOP_BY_HOP.test(rawHeaders[i])) lines.push(`${rawHeaders[i]}: ${rawHeaders[i + 1]}`);
  }
  return lines;
}

/**
 * An HTTP proxy for the host (its own proxy setting) that sends requests, WebSocket upgrades and tunnels
 * for `origin` to the service at `serviceUrl`, and refuses every other destination. `seen` lists what it
 * forwarded: {method, path, body} (bodies of JSON requests only; a tunnel's path is its host).
 */
export async function startServiceProxy(origin, serviceUrl) {
  const wanted = new URL(origin).host;
  const service = new URL(serviceUrl);
  const seen = [];
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.once("close", () => sockets.delete(socket));
    socket.on("error", () => socket.destroy());
    return socket;
  };
  const target = (requestUrl) => {
    try {
      const url = new URL(requestUrl);
      return url.host === wanted ? url : undefined;
    } catch {
      return undefined;
    }
  };
  /** Joins two sockets once the service's end is open; `preamble` goes to the service first. */
  const splice = (client, head, preamble, onOpen) => {
    const upstream = track(connect(Number(service.port), service.hostname));
    upstream.once("connect", () => {
      onOpen?.();
      if (preamble) upstream.write(preamble);
      if (head?.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.once("close", () => client.destroy());
    client.once("close", () => upstream.destroy());
  };

  const proxy = createServer((req, res) => {
    const url = target(req.url);
    if (!url) {
      res.writeHead(502).end();
      return;
    }
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    const upstream = httpRequest(
      {
        host: service.hostname,
        port: service.port,
        method: req.method,
        path: url.pathname + url.search,
        headers: Object.fromEntries(Object.entries(req.headers).filter(([name]) => !HOP_BY_HOP.test(name))),
      },
      (reply) => {
        res.writeHead(reply.statusCode ?? 502, reply.headers);
        reply.pipe(res);
      },
    );
    upstream.on("error", () => res.destroy());
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      let body;
      try {
        if (/json/.test(req.headers["content-type"] ?? "")) body = JSON.parse(text);
      } catch {
        // Not JSON after all: only the method and path are kept.
      }
      seen.push({ method: req.method, path: url.pathname, body });
    });
    req.pipe(upstream);
  });
  proxy.on("connection", track);
  proxy.on("upgrade", (req, client, head) => {
    const url = target(req.url);
    if (!url) {
      client.end("HTTP/1.1 502 Bad Gateway\r\n\r\n");
      return;
    }
    seen.push({ method: "UPGRADE", path: url.pathname });
    const request = [`${req.method} ${url.pathname}${url.search} HTTP/1.1`, ...forwardedHeaders(req.rawHeaders)];
    splice(client, head, `${request.join("\r\n")}\r\nConnection: Upgrade\r\n\r\n`);
  });
  proxy.on("connect", (req, client, head) => {
    if (req.url !== wanted) {
      client.end("HTTP/1.1 502 Bad Gateway\r\n\r\n");
      return;
    }
    seen.push({ method: "CONNECT", path: req.url });
    splice(client, head, undefined, () => client.write("HTTP/1.1 200 Connection Established\r\n\r\n"));
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  return {
    port: proxy.address().port,
    seen,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        proxy.close(resolve);
      }),
  };
}
