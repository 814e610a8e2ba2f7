import { describe, expect, it, vi } from "vitest";
import { retryOnce } from "./builtInLoading";

describe("retryOnce", () => {
  it.each<[string, Array<"ok" | "fail">, string | Error, number]>([
    ["a first success", ["ok"], "ok 1", 1],
    ["one failure", ["fail", "ok"], "ok 2", 2],
    ["two failures, with the second error", ["fail", "fail", "ok"], new Error("failure 2"), 2],
  ])("after %s", async (_, outcomes, expected, calls) => {
    let call = 0;
    const load = vi.fn(async () => {
      call += 1;
      if (outcomes[call - 1] === "fail") throw new Error(`failure ${call}`);
      return `ok ${call}`;
    });
    const result = retryOnce(load);
    if (expected instanceof Error) await expect(result).rejects.toThrow(expected.message);
    else await expect(result).resolves.toBe(expected);
    expect(load).toHaveBeenCalledTimes(calls);
  });
});
