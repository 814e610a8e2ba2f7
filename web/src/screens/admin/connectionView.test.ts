import { describe, expect, it } from "vitest";
import { createConnectionStore } from "./connectionStore";
import {
  type ConnectionDevice,
  closeReasonText,
  connectionStateText,
  filterDevices,
  isConnectionDataCurrent,
} from "./connectionView";

const NOW = Date.parse("2026-05-01T12:00:00Z");
const report = (secondsAgo: number, scope = "local_gateway", ok = true) => ({
  ok,
  snapshot: { scope, generated_at: new Date(NOW - secondsAgo * 1000).toISOString() },
});

describe("whether the connection data is current", () => {
  it.each([
    ["just made", report(0), false, true],
    ["30 s old", report(30), false, true],
    ["31 s old", report(31), false, false],
    ["10 s ahead", report(-10), false, true],
    ["11 s ahead", report(-11), false, false],
    ["another scope", report(0, "cluster"), false, false],
    ["not ok", report(0, "local_gateway", false), false, false],
    ["the last load failed", report(0), true, false],
    ["nothing loaded", null, false, false],
    [
      "an unreadable time",
      { ok: true, snapshot: { scope: "local_gateway", generated_at: "soon" } },
      false,
      false,
    ],
  ])("%s", (_, data, failed, current) => {
    expect(isConnectionDataCurrent(data, failed, NOW)).toBe(current);
  });
});

describe("connection texts", () => {
  it.each([
    ["transport_error", "Beklenmeyen taşıma kesintisi"],
    ["session-revoked", "Oturum yetkisi kaldırıldı"],
    ["going_away", "Sunucu bağlantıları kapatıyor"],
    ["constructor", "—"],
    ["", "—"],
  ])("close reason %s", (reason, text) => {
    expect(closeReasonText(reason)).toBe(text);
  });

  it.each([
    ["connected", true, "Bağlı"],
    ["waiting", true, "Sinyal gecikiyor"],
    ["disconnected", true, "Bağlı değil"],
    ["odd", true, "Bilinmiyor"],
    ["connected", false, "Bilinmiyor — veri güncel değil"],
  ])("state %s (current %s)", (state, current, text) => {
    expect(connectionStateText(state, current)).toBe(text);
  });
});

describe("device filters", () => {
  const device = (over: Partial<ConnectionDevice>): ConnectionDevice => ({
    user_id: "u-1",
    username: "ayse",
    device_id: "d-1",
    platform: "web",
    state: "connected",
    connected_at: "",
    last_signal_at: "",
    reconnects: 0,
    interruptions: 0,
    calls_signalled: 0,
    last_close_reason: "",
    last_close_at: "",
    ...over,
  });
  const devices = [
    device({ device_id: "d-calm" }),
    device({ device_id: "d-drop", username: "IŞIK", interruptions: 1 }),
    device({ device_id: "d-late", username: "zeynep", platform: "Desktop", state: "waiting" }),
    device({ device_id: "d-close", username: "mert", state: "closing" }),
    device({ device_id: "d-long", username: "a".repeat(100) }),
  ];
  it.each([
    ["no filter", "", false, ["d-calm", "d-drop", "d-late", "d-close", "d-long"]],
    ["Turkish dotless lower case", "ışık", false, ["d-drop"]],
    ["platform, any case", "DESKTOP", false, ["d-late"]],
    ["device id", "d-cl", false, ["d-close"]],
    ["only interrupted, late or closing", "", true, ["d-drop", "d-late", "d-close"]],
    ["a search is cut to 100 characters", "a".repeat(150), false, ["d-long"]],
  ])("%s", (_, search, onlyTrouble, ids) => {
    expect(filterDevices(devices, search, onlyTrouble).map((d) => d.device_id)).toEqual(ids);
  });
});

describe("loading the connection report", () => {
  it("runs one load at a time and keeps the last report when a load fails", async () => {
    let calls = 0;
    let fail = false;
    const release: (() => void)[] = [];
    const store = createConnectionStore({
      adminConnections: () => {
        calls += 1;
        return new Promise((resolve, reject) =>
          release.push(() => (fail ? reject(new Error("down")) : resolve(report(0)))),
        );
      },
    });
    const first = store.getState().load();
    const second = store.getState().load();
    expect(calls).toBe(1);
    release.shift()?.();
    await Promise.all([first, second]);
    expect(store.getState()).toMatchObject({ loadFailed: false, loading: false });
    fail = true;
    const third = store.getState().load();
    release.shift()?.();
    await third;
    expect(calls).toBe(2);
    expect(store.getState().loadFailed).toBe(true);
    expect(store.getState().report?.snapshot?.scope).toBe("local_gateway");
  });
});
