import { describe, expect, it } from "vitest";
import {
  type Check,
  canonicalCode,
  computeIssues,
  filterEvents,
  type ServiceEvent,
  type SourceStatus,
} from "./issues";
import { monitorLevel } from "./monitorStore";
import type { IncidentList } from "./types";

const NOW = Date.parse("2026-05-01T12:00:00Z");
const at = (secondsAgo: number) => new Date(NOW - secondsAgo * 1000).toISOString();
const fresh: SourceStatus = { loading: false, lastAttempt: NOW, lastSuccess: NOW, error: "" };
const sources = { health: fresh, events: fresh, stats: fresh, browser: fresh };
const event = (
  code: string,
  secondsAgo: number,
  level: ServiceEvent["level"] = "fail",
  count = 1,
): ServiceEvent => ({
  id: `${code}${secondsAgo}`,
  ts: at(secondsAgo),
  level,
  code,
  message: code,
  detail: "",
  count,
});
const issuesOf = (events: ServiceEvent[], stalled = 0, overrides = {}, browser: Check[] | null = null) =>
  computeIssues(
    {
      sources: { ...sources, ...overrides },
      health: null,
      browser,
      events: { generated_at: at(0), events },
      stalled,
    },
    NOW,
  );

describe("issues of the dashboard", () => {
  it("folds codes that differ in case, spaces and hyphens into one issue", () => {
    const issues = issuesOf([event("pg down", 10), event("PG-DOWN", 20, "warn", 2), event("PG_DOWN", 30)]);
    expect(issues).toEqual([
      expect.objectContaining({ id: "runtime:PG_DOWN", level: "fail", count: 4, lastSeen: at(10) }),
    ]);
    expect(canonicalCode("  ")).toBe("UNKNOWN");
  });

  it.each([
    ["15 minutes old", 900, 1],
    ["16 minutes old", 960, 0],
    ["after the report", -5, 0],
    ["only informational", 10, 0],
  ])("counts an event %s only inside the window", (name, secondsAgo, expected) => {
    const level = name === "only informational" ? "info" : "fail";
    expect(issuesOf([event("WS_DOWN", secondsAgo, level)])).toHaveLength(expected);
  });

  it("raises stalled messages without an event, and only from fresh figures", () => {
    expect(issuesOf([], 3)).toEqual([
      expect.objectContaining({
        code: "MSG_STALLED",
        level: "fail",
        count: 3,
        detail: "messages_stalled: 3",
      }),
    ]);
    const old = { ...fresh, lastSuccess: NOW - 151_000 };
    expect(issuesOf([], 3, { stats: old }).map((issue) => issue.code)).toEqual(["ADMIN_SOURCE_STALE"]);
  });

  it("reports a failed source and leaves out its data", () => {
    const failed = { ...fresh, error: "HTTP 500 · down" };
    expect(issuesOf([event("WS_DOWN", 10)], 0, { events: failed })).toEqual([
      expect.objectContaining({ id: "admin_source:events:error", level: "fail", detail: "HTTP 500 · down" }),
    ]);
  });

  it("raises a failing browser check only while the browser checks are fresh", () => {
    const ws: Check = {
      id: "browser_ws",
      kind: "browser",
      status: "fail",
      code: "WS_PATH_DOWN",
      detail: "http 404 ",
    };
    expect(issuesOf([], 0, {}, [ws])).toEqual([
      expect.objectContaining({ id: "health:browser_ws:WS_PATH_DOWN", level: "fail", detail: "http 404" }),
    ]);
    const old = { ...fresh, lastSuccess: NOW - 36_000 };
    expect(issuesOf([], 0, { browser: old }, [ws]).map((issue) => issue.code)).toEqual([
      "ADMIN_SOURCE_STALE",
    ]);
  });

  it("orders failures first, then by count, then newest", () => {
    const issues = issuesOf([
      event("A_X", 10, "warn", 5),
      event("B_X", 20, "fail"),
      event("C_X", 5, "fail", 3),
      event("D_X", 1, "fail"),
    ]);
    expect(issues.map((issue) => issue.code)).toEqual(["C_X", "D_X", "B_X", "A_X"]);
  });
});

describe("the incident monitor's overall state", () => {
  const list = (changes: Partial<IncidentList["monitor"]> = {}, pending = 0): IncidentList => ({
    ok: true,
    generated_at: at(0),
    monitor: {
      running: true,
      store_error: "",
      delivery_error: "",
      delivery_enabled: true,
      last_sample: at(5),
      ...changes,
    },
    history: {
      pending,
      retried: 0,
      oldest_pending: "",
      instances: [{ instance: "a", last_sample: at(5) }],
      incidents: [],
      total: 0,
    },
  });
  it.each([
    ["all well", list(), false, "ok"],
    ["unavailable", list(), true, "fail"],
    ["no data yet", null, false, "warn"],
    ["a stale sample", list({ last_sample: at(91) }), false, "fail"],
    ["a store error", list({ store_error: "disk full" }), false, "fail"],
    ["alerts not configured", list({ delivery_enabled: false }), false, "warn"],
    ["alerts waiting", list({}, 2), false, "warn"],
  ] as const)("%s", (_, data, unavailable, level) => {
    expect(monitorLevel({ list: data, unavailable }, NOW)).toBe(level);
  });
});

describe("the event list's filters", () => {
  const events = [
    { ...event("WS_DOWN", 30, "warn"), message: "İstanbul gateway" },
    event("PG_DOWN", 10, "fail"),
    event("BOOT", 20, "info"),
  ];
  it.each([
    ["every level", "", "", "", ["PG_DOWN", "BOOT", "WS_DOWN"]],
    ["problems", "warn", "", "", ["PG_DOWN", "WS_DOWN"]],
    ["failures", "fail", "", "", ["PG_DOWN"]],
    ["a code search", "", " pg_ ", "en", ["PG_DOWN"]],
    ["a Turkish lower-case search", "", "istanbul", "tr", ["WS_DOWN"]],
  ] as const)("%s", (_, level, query, lang, codes) => {
    expect(filterEvents(events, level, query, lang).map((item) => item.code)).toEqual(codes);
  });
});
