import { describe, expect, it } from "vitest";
import { openDatabase } from "../src/db";
import { memoryWindows, type RateWindows, rateLimiter, storedWindows } from "../src/rateLimit";

/** True when the key is over its limit right now. */
const limited = (check: (key: string) => void, key: string) => {
  try {
    check(key);
    return false;
  } catch {
    return true;
  }
};

describe("a limiter that holds many keys", () => {
  it.each<[string, number, () => RateWindows | undefined]>([
    ["in memory, at the default size", 10_000, () => undefined],
    ["in memory", 50, () => memoryWindows(50)],
    ["in the database", 50, () => storedWindows(openDatabase(undefined), "test", 50)],
  ])("%s forgets the oldest keys first, not every window", (_case, size, windows) => {
    const store = windows();
    const check = store ? rateLimiter(1, 60_000, { windows: store }) : rateLimiter(1, 60_000);
    for (let i = 0; i < size - 1; i++) check(`filler ${i}`);
    check("abuser");
    expect(limited(check, "abuser")).toBe(true);
    for (let i = 0; i < 5; i++) check(`newcomer ${i}`);
    // [the abuser, the oldest filler (forgotten, so counted afresh), a newcomer]
    expect([limited(check, "abuser"), limited(check, "filler 0"), limited(check, "newcomer 0")]).toEqual([
      true,
      false,
      true,
    ]);
  });
});
