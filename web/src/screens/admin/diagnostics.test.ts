import { describe, expect, it } from "vitest";
import { diagnosticsText, failingKeys, newFailures } from "./diagnostics";
import type { Issue, SourceStatus } from "./issues";

const source = (at: number): SourceStatus => ({
  loading: false,
  lastAttempt: at,
  lastSuccess: at,
  error: "",
});
const issue = (id: string, level: Issue["level"], code = "PG_DOWN"): Issue => ({
  id,
  level,
  source: "health",
  code,
  detail: "db at 10.0.0.5 refused user ayse",
  count: 1,
  lastSeen: "2026-05-01T12:00:00.000Z",
});

describe("copied diagnostics", () => {
  const text = diagnosticsText({
    sources: {
      health: source(Date.parse("2026-05-01T12:00:05Z")),
      events: source(0),
      stats: source(0),
      browser: source(Date.parse("2026-05-01T12:00:09Z")),
    },
    health: {
      ok: false,
      verdict: "down",
      generated_at: "2026-05-01T12:00:01Z",
      checks: [
        { id: "store", kind: "db", status: "fail", code: "PG_DOWN", detail: "secret host", latency_ms: 3 },
      ],
    },
    browser: [{ id: "browser_ws", kind: "browser", status: "ok", code: "WS_PATH_OK", detail: "http 426" }],
    events: {
      since: "2026-05-01T11:00:00Z",
      total: 1,
      events: [
        {
          id: 7,
          ts: "2026-05-01T11:59:00Z",
          level: "fail",
          code: "PG_DOWN",
          message: "user ayse",
          detail: "+90555",
          count: 2,
        },
      ],
    },
    stats: { range: "today", now: "2026-05-01T12:00:02Z", metrics: { totals: { users: 3 } } },
    issues: [issue("health:store:PG_DOWN", "fail")],
  });
  const parsed = JSON.parse(text);

  it("leaves every message and detail on the page", () => {
    for (const secret of ["secret host", "user ayse", "+90555", "10.0.0.5", "http 426"])
      expect(text).not.toContain(secret);
  });

  it("keeps states, codes, counts and the newest time", () => {
    expect(parsed.generated_at).toBe("2026-05-01T12:00:09.000Z");
    expect(parsed.health.checks).toEqual([
      { id: "store", kind: "db", status: "fail", code: "PG_DOWN", latency_ms: 3 },
      { id: "browser_ws", kind: "browser", status: "ok", code: "WS_PATH_OK" },
    ]);
    expect(parsed.events.events).toEqual([
      { ts: "2026-05-01T11:59:00Z", level: "fail", code: "PG_DOWN", count: 2 },
    ]);
    expect(parsed.issues[0]).toMatchObject({ id: "health:store:PG_DOWN", code: "PG_DOWN", count: 1 });
    expect(parsed.stats.metrics.totals).toEqual({ users: 3 });
    expect("faults" in parsed.stats).toBe(false);
    expect(text).toContain('\n  "health": {');
  });
});

describe("alerts", () => {
  it("count only failures not failing at the last look", () => {
    const first = failingKeys([issue("a", "fail"), issue("b", "warn")]);
    expect([...first]).toEqual(["a:PG_DOWN"]);
    const second = failingKeys([issue("a", "fail"), issue("c", "fail"), issue("a2", "fail", "WS_DOWN")]);
    expect(newFailures(first, second)).toBe(2);
    expect(newFailures(second, second)).toBe(0);
    expect(newFailures(new Set(), new Set())).toBe(0);
  });
});
