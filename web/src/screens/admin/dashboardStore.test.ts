import { describe, expect, it } from "vitest";
import type { ConsoleApi } from "./consoleApi";
import { createDashboardStore, type DashboardTab, type HistoryDays } from "./dashboardStore";
import type { EventLevelFilter } from "./issues";

function recordingApi() {
  const calls: { name: string; options: Record<string, unknown> }[] = [];
  const reply =
    (name: string) =>
    async (options: Record<string, unknown> = {}) => {
      const { signal: _, ...rest } = options;
      calls.push({ name, options: rest });
      return { ok: true };
    };
  const api = { adminEvents: reply("adminEvents"), adminStats: reply("adminStats") } as unknown as ConsoleApi;
  return { api, calls };
}

describe("what each tab asks the service for", () => {
  it.each<[string, DashboardTab, EventLevelFilter, HistoryDays, string, { name: string; options: object }]>([
    [
      "events of every level for a day",
      "events",
      "",
      1,
      "today",
      { name: "adminEvents", options: { limit: 1000, level: "", days: 1 } },
    ],
    [
      "failures over a week",
      "events",
      "fail",
      7,
      "today",
      { name: "adminEvents", options: { limit: 1000, level: "fail", days: 7 } },
    ],
    [
      "problems over a month",
      "events",
      "warn",
      30,
      "today",
      { name: "adminEvents", options: { limit: 1000, level: "warn", days: 30 } },
    ],
    [
      "yesterday's figures",
      "product",
      "",
      1,
      "yesterday",
      { name: "adminStats", options: { range: "yesterday" } },
    ],
  ])("%s", async (_, tab, level, days, range, expected) => {
    const { api, calls } = recordingApi();
    const store = createDashboardStore(api);
    const state = store.getState();
    state.setTab(tab);
    state.setLevel(level);
    state.setDays(days);
    state.setRange(range as "today");
    await store.getState().refresh(true);
    expect(calls).toEqual([expected]);
    expect(
      store.getState().sources[expected.name === "adminEvents" ? "events" : "stats"].lastSuccess,
    ).toBeGreaterThan(0);
  });
});
