import { describe, expect, it } from "vitest";
import { browserChecks } from "./browserChecks";

type Reply = { status: number; type?: string; body?: string } | "network";

function fakeFetch(replies: Record<string, Reply>) {
  return (async (url: string | URL) => {
    const path = new URL(String(url), "http://service.test").pathname;
    const reply = replies[path] ?? { status: 404 };
    if (reply === "network") throw new TypeError("Failed to fetch");
    return new Response(reply.status === 426 ? null : (reply.body ?? ""), {
      status: reply.status,
      headers: reply.type ? { "Content-Type": reply.type } : {},
    });
  }) as typeof fetch;
}

const healthy = { status: 200, type: "application/json", body: '{"ok":true}' };

describe("browser checks", () => {
  it.each([
    ["a healthy service", healthy, { status: 426 }, ["ok", "ok", "ok"], "http 200 · json ok"],
    ["a 401 on the live path", healthy, { status: 401 }, ["ok", "ok", "ok"], "http 200 · json ok"],
    ["a missing live path", healthy, { status: 404 }, ["ok", "ok", "fail"], "http 200 · json ok"],
    [
      "a health body that is not ok",
      { ...healthy, body: '{"ok":false}' },
      { status: 426 },
      ["fail", "fail", "ok"],
      "http 200 · application/json",
    ],
    [
      "a page instead of JSON",
      { status: 200, type: "text/html", body: "<p>ok</p>" },
      { status: 426 },
      ["fail", "fail", "ok"],
      "http 200 · text/html",
    ],
    [
      "a server error",
      { status: 503 },
      { status: 426 },
      ["fail", "fail", "ok"],
      "http 503 · invalid content",
    ],
    ["no network", "network", "network", ["fail", "fail", "fail"], "fetch failed"],
  ] as const)("%s", async (_, health, socket, statuses, detail) => {
    const checks = await browserChecks(
      new AbortController().signal,
      fakeFetch({ "/healthz": health, "/readyz": health, "/v1/ws": socket }),
    );
    expect(checks.map((check) => check.status)).toEqual(statuses);
    expect(checks[0]?.detail).toBe(detail);
    expect(checks[2]?.code).toBe(statuses[2] === "ok" ? "WS_PATH_OK" : "WS_PATH_DOWN");
  });
});
