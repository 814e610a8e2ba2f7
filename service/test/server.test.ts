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
