import { describe, expect, it } from "vitest";
import {
  barHeights,
  chartLabel,
  codeMeaning,
  eventCodes,
  healthVerdict,
  levelTotals,
  recentProblems,
  relativeTime,
  uptimeText,
} from "./dashboardFormat";
import type { Check, ServiceEvent } from "./issues";

const NOW = Date.parse("2026-05-01T12:00:00Z");
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();
const event = (
  id: number,
  secondsAgo: number,
  level: ServiceEvent["level"],
  code = "PG_DOWN",
): ServiceEvent => ({
  id,
  ts: ago(secondsAgo),
  level,
  code,
  message: "m",
  detail: "",
  count: 1,
});

describe("relative times", () => {
  it.each([
    ["now", NOW, "now"],
    ["seconds ago", ago(42), "42 seconds ago"],
    ["59 seconds stay seconds", ago(59), "59 seconds ago"],
    ["a minute", ago(60), "1 minute ago"],
    ["minutes, not rounded up", ago(179), "2 minutes ago"],
    ["hours", ago(3 * 3600 + 1200), "3 hours ago"],
    ["days", ago(2 * 86_400 + 3600), "2 days ago"],
    ["in the future", new Date(NOW + 120_000).toISOString(), "in 2 minutes"],
    ["milliseconds since the epoch", NOW - 5000, "5 seconds ago"],
    ["missing", undefined, "—"],
    ["unreadable", "not a time", "—"],
  ])("%s", (_, time, text) => {
    expect(relativeTime(time, NOW, "en")).toBe(text);
  });

  it("speaks the user's language", () => {
    expect(relativeTime(ago(120), NOW, "tr")).toBe("2 dakika önce");
  });
});

describe("the health tab's figures", () => {
  it.each([
    [-1, "—"],
    [Number.NaN, "—"],
    [undefined, "—"],
    [0, "0s"],
    [59.9, "59s"],
    [60, "1m"],
    [3599, "59m"],
    [3600, "1h"],
    [3660, "1h 1m"],
    [90_061, "25h 1m"],
  ])("uptime %s reads %s", (seconds, text) => {
    expect(uptimeText(seconds)).toBe(text);
  });

  const failingBrowser: Check[] = [
    { id: "browser_ws", kind: "browser", status: "fail", code: "HTTP_DOWN", detail: "" },
  ];
  it.each([
    [
      "a source error wins",
      { verdict: "ok" },
      { error: "HTTP 500", fresh: true },
      null,
      "fail",
      "admin.healthSourceError",
    ],
    [
      "a stale report warns",
      { verdict: "ok" },
      { error: "", fresh: false },
      null,
      "warn",
      "admin.healthSourceStale",
    ],
    [
      "communication down",
      { verdict: "ok", comms: "down" },
      { error: "", fresh: true },
      null,
      "fail",
      "admin.commsDown",
    ],
    [
      "the system down",
      { verdict: "down", comms: "ok" },
      { error: "", fresh: true },
      null,
      "fail",
      "admin.systemDown",
    ],
    [
      "degraded",
      { verdict: "degraded", comms: "ok" },
      { error: "", fresh: true },
      null,
      "warn",
      "admin.commsWarn",
    ],
    ["all well", { verdict: "ok", comms: "ok" }, { error: "", fresh: true }, null, "ok", "admin.commsOk"],
    [
      "a failed browser check",
      { verdict: "ok", comms: "ok" },
      { error: "", fresh: true },
      failingBrowser,
      "fail",
      "admin.systemDown",
    ],
  ])("%s", (_, health, source, browser, verdict, textKey) => {
    expect(healthVerdict(health, source, browser)).toEqual({ verdict, textKey });
  });

  it("lists the six newest problems, newest first, leaving information out", () => {
    const events = [
      event(1, 10, "info"),
      ...[70, 20, 60, 30, 50, 40, 80].map((seconds, index) => event(index + 2, seconds, "warn")),
      event(9, 5, "fail"),
    ];
    expect(recentProblems(events).map((e) => e.id)).toEqual([9, 3, 5, 7, 6, 4]);
    expect(recentProblems(undefined)).toEqual([]);
  });
});

describe("the events tab's figures", () => {
  it("offers each code once, sorted", () => {
    expect(
      eventCodes([event(1, 1, "info", "WS_UP"), event(2, 2, "fail"), event(3, 3, "warn", "WS_UP")]),
    ).toEqual(["PG_DOWN", "WS_UP"]);
  });

  it("counts levels from the report's own tally, else from the events' counts", () => {
    expect(levelTotals({ by_level: { info: 4, fail: 2 }, events: [event(1, 1, "warn")] })).toEqual({
      info: 4,
      warn: 0,
      fail: 2,
    });
    expect(
      levelTotals({
        events: [
          { ...event(1, 1, "warn"), count: 5 },
          { ...event(2, 1, "warn"), count: 0 },
          event(3, 1, "fail"),
        ],
      }),
    ).toEqual({ info: 0, warn: 6, fail: 1 });
    expect(levelTotals(null)).toEqual({ info: 0, warn: 0, fail: 0 });
  });

  it("means a code by the dictionary first, then the service's catalogue", () => {
    const t = (key: string) => (key === "admin.mean.PG_DOWN" ? "Database down" : key);
    const catalog = [
      { code: "PG_DOWN", meaning: "catalogue text" },
      { code: "LOCAL_ONLY", meaning: "Only the service knows" },
    ];
    expect(codeMeaning("PG_DOWN", catalog, t)).toBe("Database down");
    expect(codeMeaning("LOCAL_ONLY", catalog, t)).toBe("Only the service knows");
    expect(codeMeaning("NOWHERE", catalog, t)).toBe("");
  });
});

describe("bar charts", () => {
  it.each([
    ["scaled to the largest bar", [10, 5, 0], [132, 66, 8]],
    ["never below 8 pixels", [1000, 1], [132, 8]],
    ["all zero stays at the floor", [0, 0], [8, 8]],
    ["values below one are scaled against one", [0.5], [66]],
  ])("%s", (_, values, heights) => {
    expect(barHeights(values.map((value, index) => ({ label: `d${index}`, value })))).toEqual(heights);
  });

  it("names every bar and its value for screen readers", () => {
    expect(
      chartLabel("Messages per day", [
        { label: "05-01", value: 3 },
        { label: "05-02", value: 0 },
      ]),
    ).toBe("Messages per day. 05-01: 3, 05-02: 0");
  });
});
