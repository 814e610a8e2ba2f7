import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { get as httpGet } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync, gunzipSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { DESKTOP_ORIGIN } from "../src/settings";
import { startTestService } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service.close());

const get = (path: string, init?: RequestInit) => fetch(`${service.url}${path}`, init);

describe("general rules", () => {
  it("answers health and readiness", async () => {
    for (const path of ["/healthz", "/readyz"]) {
      const reply = await get(path);
      expect(reply.status).toBe(200);
      expect(await reply.json()).toEqual({ ok: true });
    }
  });

  it("returns every error in the error shape", async () => {
    const reply = await get("/v1/nothing-here");
    expect(reply.status).toBe(404);
    expect(await reply.json()).toEqual({
      error: { message: expect.any(String), code: "not_found", retry_after: 0 },
    });
    const denied = await get("/v1/test/session", { method: "POST", body: "{not json" });
    expect(denied.status).toBe(400);
    expect((await denied.json()).error.code).toBe("invalid_json");
  });

  it("lets only the desktop origin make cross-origin calls with the client's headers", async () => {
    const preflight = await get("/v1/me", {
      method: "OPTIONS",
      headers: { Origin: DESKTOP_ORIGIN, "Access-Control-Request-Headers": "authorization,x-platform" },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe(DESKTOP_ORIGIN);
    const allowed = preflight.headers.get("access-control-allow-headers") ?? "";
    for (const header of [
      "Content-Type",
      "X-Platform",
      "Authorization",
      "X-Step-Up-Token",
      "X-Admin-CSRF",
      "Upload-Offset",
    ]) {
      expect(allowed).toContain(header);
    }
    const stranger = await get("/healthz", { headers: { Origin: "https://evil.example" } });
    expect(stranger.headers.get("access-control-allow-origin")).toBeNull();
  });
});

describe("the built client", () => {
  it.each([
    ["/web/", "<!doctype html>"],
    ["/web/chats/123", "<!doctype html>"],
    ["/admin/", "<!doctype html>"],
    ["/web/assets/app.js", "console.log(1)"],
    ["/assets/app.js", "console.log(1)"],
  ])("serves %s", async (path, start) => {
    const reply = await get(path);
    expect(reply.status).toBe(200);
    expect(await reply.text()).toContain(start);
  });

  it.each([
    "/web/../../etc/passwd",
    "/web/%2e%2e/%2e%2e/etc/passwd",
    "/assets/..%2f..%2fetc%2fpasswd",
    "/nothing",
  ])("never leaves the client's folder for %s", async (path) => {
    const text = await (await get(path)).text();
    expect(text).not.toContain("root:");
  });
});

describe("the built client over the wire", () => {
  let site: RunningService;
  const script = `export const greeting = ${JSON.stringify("merhaba ".repeat(2000))};\n`;
  beforeAll(async () => {
    const webDist = mkdtempSync(join(tmpdir(), "zelk-dist-"));
    mkdirSync(join(webDist, "assets"));
    writeFileSync(join(webDist, "index.html"), `<!doctype html><title>Zelk</title>${" ".repeat(4000)}`);
    writeFileSync(join(webDist, "sw.js"), `self.addEventListener("fetch", () => {});${" ".repeat(4000)}`);
    writeFileSync(join(webDist, "assets", "index-Ab3_x-9Z.js"), script);
    writeFileSync(join(webDist, "assets", "logo.png"), Buffer.alloc(2000, 1));
    site = await startTestService({ webDist });
  });
  afterAll(() => site.close());

  /** A GET that leaves the body as sent (fetch would decode it). */
  function rawGet(path: string, headers: Record<string, string> = {}) {
    return new Promise<{
      status: number;
      headers: Record<string, string | string[] | undefined>;
      body: Buffer;
    }>((resolve, reject) => {
      httpGet(`${site.url}${path}`, { headers }, (reply) => {
        const chunks: Buffer[] = [];
        reply.on("data", (chunk: Buffer) => chunks.push(chunk));
        reply.on("end", () =>
          resolve({ status: reply.statusCode ?? 0, headers: reply.headers, body: Buffer.concat(chunks) }),
        );
      }).on("error", reject);
    });
  }

  const decoders: Record<string, (bytes: Buffer) => Buffer> = {
    br: brotliDecompressSync,
    gzip: gunzipSync,
    none: (bytes) => bytes,
  };

  it.each([
    ["br, gzip, deflate", "br"],
    ["gzip", "gzip"],
    ["gzip;q=1, br;q=0", "gzip"],
    ["*", "br"],
    ["identity", "none"],
    ["", "none"],
  ])("sends script compressed as Accept-Encoding %j allows (%s)", async (accept, expected) => {
    const reply = await rawGet("/web/assets/index-Ab3_x-9Z.js", accept ? { "Accept-Encoding": accept } : {});
    expect(reply.status).toBe(200);
    expect(reply.headers["content-encoding"] ?? "none").toBe(expected);
    expect(reply.headers.vary).toContain("Accept-Encoding");
    expect(Number(reply.headers["content-length"])).toBe(reply.body.length);
    expect(decoders[expected]?.(reply.body).toString()).toBe(script);
    if (expected !== "none") expect(reply.body.length).toBeLessThan(script.length / 10);
  });

  it("leaves already compressed images as they are", async () => {
    const reply = await rawGet("/web/assets/logo.png", { "Accept-Encoding": "br, gzip" });
    expect(reply.headers["content-encoding"]).toBeUndefined();
    expect(reply.body.length).toBe(2000);
  });

  it.each([
    ["/web/assets/index-Ab3_x-9Z.js", "public, max-age=31536000, immutable"],
    ["/web/", "no-cache"],
    ["/web/chats/123", "no-cache"],
    ["/admin/", "no-cache"],
    ["/web/sw.js", "no-cache"],
  ])("caches %s as %s", async (path, cacheControl) => {
    const reply = await rawGet(path);
    expect(reply.headers["cache-control"]).toBe(cacheControl);
  });

  it.each(["/web/", "/web/sw.js", "/admin/"])(
    "answers a revalidation of %s with 304 and an unknown tag with the file",
    async (path) => {
      for (const accept of ["br", "gzip", ""]) {
        const headers: Record<string, string> = accept ? { "Accept-Encoding": accept } : {};
        const first = await rawGet(path, headers);
        const etag = String(first.headers.etag ?? "");
        expect(etag).toMatch(/^"[^"]+"$/);
        const again = await rawGet(path, { ...headers, "If-None-Match": etag });
        expect([accept, again.status, again.body.length]).toEqual([accept, 304, 0]);
        const stale = await rawGet(path, { ...headers, "If-None-Match": '"something-else"' });
        expect(stale.status).toBe(200);
      }
    },
  );
});
