import { describe, expect, it } from "vitest";
import {
  isPendingLogout,
  normalizePendingLogouts,
  PENDING_LOGOUTS_KEY,
  queuePendingLogout,
  readPendingLogouts,
} from "./pendingLogouts";
import { memoryStorage } from "./testing/memoryStorage";

const NOW = 1_800_000_000_000;
const HOUR = 3_600_000;

describe("reading the pending-logout queue", () => {
  it.each([
    [
      "keeps a fresh entry",
      [{ refreshToken: "a", queuedAtMs: NOW - HOUR }],
      [{ refreshToken: "a", queuedAtMs: NOW - HOUR }],
    ],
    ["drops entries older than 25 hours", [{ refreshToken: "a", queuedAtMs: NOW - 25 * HOUR - 1 }], []],
    [
      "keeps an entry exactly 25 hours old",
      [{ refreshToken: "a", queuedAtMs: NOW - 25 * HOUR }],
      [{ refreshToken: "a", queuedAtMs: NOW - 25 * HOUR }],
    ],
    ["drops entries more than a minute ahead", [{ refreshToken: "a", queuedAtMs: NOW + 60_001 }], []],
    [
      "keeps entries up to a minute ahead",
      [{ refreshToken: "a", queuedAtMs: NOW + 60_000 }],
      [{ refreshToken: "a", queuedAtMs: NOW + 60_000 }],
    ],
    [
      "floors the time",
      [{ refreshToken: "a", queuedAtMs: NOW - 0.5 }],
      [{ refreshToken: "a", queuedAtMs: NOW - 1 }],
    ],
    [
      "merges duplicates keeping the earliest, sorted oldest first",
      [
        { refreshToken: "b", queuedAtMs: NOW - 10 },
        { refreshToken: "a", queuedAtMs: NOW - 5 },
        { refreshToken: "b", queuedAtMs: NOW - 30 },
      ],
      [
        { refreshToken: "b", queuedAtMs: NOW - 30 },
        { refreshToken: "a", queuedAtMs: NOW - 5 },
      ],
    ],
    [
      "skips bad entries",
      [
        null,
        "a",
        { refreshToken: "" },
        { refreshToken: 5, queuedAtMs: NOW },
        { refreshToken: "c", queuedAtMs: "1" },
        { refreshToken: "d", queuedAtMs: Number.NaN },
        { refreshToken: "ok", queuedAtMs: NOW },
      ],
      [{ refreshToken: "ok", queuedAtMs: NOW }],
    ],
    ["a non-array is empty", { refreshToken: "a", queuedAtMs: NOW }, []],
  ])("%s", (_case, stored, expected) => {
    expect(normalizePendingLogouts(stored, NOW)).toEqual(expected);
  });

  it("reads unreadable JSON, a throwing storage or no storage as empty", () => {
    expect(readPendingLogouts(memoryStorage({ [PENDING_LOGOUTS_KEY]: "{oops" }), NOW)).toEqual([]);
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {},
      removeItem: () => {},
    };
    expect(readPendingLogouts(throwing, NOW)).toEqual([]);
    expect(readPendingLogouts(null, NOW)).toEqual([]);
    expect(queuePendingLogout("t", null, NOW)).toBe(false);
    expect(isPendingLogout("t", null, NOW)).toBe(false);
  });
});

describe("queueing and flushing", () => {
  it("queueing the same token again keeps one entry with the newer time", () => {
    const storage = memoryStorage();
    expect(queuePendingLogout("t", storage, NOW - 1000)).toBe(true);
    expect(queuePendingLogout("t", storage, NOW)).toBe(true);
    expect(readPendingLogouts(storage, NOW)).toEqual([{ refreshToken: "t", queuedAtMs: NOW }]);
    expect(isPendingLogout("t", storage, NOW)).toBe(true);
    expect(queuePendingLogout("", storage, NOW)).toBe(false);
  });

  it("reports a refused write", () => {
    const full = {
      ...memoryStorage(),
      setItem: () => {
        throw new Error("quota");
      },
    };
    expect(queuePendingLogout("t", full, NOW)).toBe(false);
  });
});
