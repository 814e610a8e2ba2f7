import { describe, expect, it, vi } from "vitest";
import { PENDING_LOGOUTS_KEY, queuePendingLogout, readPendingLogouts } from "../slots/pendingLogouts";
import { memoryStorage } from "../slots/testing/memoryStorage";
import { flushPendingLogouts } from "./logoutFlush";

const NOW = 1_800_000_000_000;

describe("flushing the queued logouts", () => {
  it("tries every token when one fails, keeps the failed one and removes the key once empty", async () => {
    const storage = memoryStorage();
    queuePendingLogout("first", storage, NOW - 2000);
    queuePendingLogout("second", storage, NOW - 1000);
    const revoke = vi.fn(async (token: string) => {
      if (token === "first") throw new Error("offline");
    });
    expect(await flushPendingLogouts(revoke, storage, NOW)).toBe(1);
    expect(revoke.mock.calls.map(([token]) => token)).toEqual(["first", "second"]);
    expect(readPendingLogouts(storage, NOW).map((entry) => entry.refreshToken)).toEqual(["first"]);

    expect(await flushPendingLogouts(async () => undefined, storage, NOW)).toBe(1);
    expect(storage.data.has(PENDING_LOGOUTS_KEY)).toBe(false);
  });
});
