import { describe, expect, it, vi } from "vitest";
import { nativeOrFallback } from "./nativeOrFallback";

describe("native backend or fallback", () => {
  it.each([
    [true, "native"],
    [false, "fallback"],
  ])("probe %s gives the %s backend, probing once however often it is asked", async (works, expected) => {
    const probe = vi.fn(async () => works);
    const backend = nativeOrFallback(() => "native", probe, "fallback");
    const answers = await Promise.all([backend(), backend()]);
    expect([...answers, await backend()]).toEqual([expected, expected, expected]);
    expect(probe).toHaveBeenCalledTimes(1);
  });

  it("takes the fallback without probing when the platform has no WebCrypto", async () => {
    vi.stubGlobal("crypto", undefined);
    try {
      const probe = vi.fn(async () => true);
      expect(await nativeOrFallback(() => "native", probe, "fallback")()).toBe("fallback");
      expect(probe).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    [true, "native", 0],
    [false, "fallback", 1],
  ])(
    "probe %s: a fallback given as a loader gives the %s backend and is loaded %i time(s)",
    async (works, expected, loads) => {
      const load = vi.fn(async () => "fallback");
      const backend = nativeOrFallback(
        () => "native",
        async () => works,
        load,
      );
      expect(await Promise.all([backend(), backend()])).toEqual([expected, expected]);
      expect(load).toHaveBeenCalledTimes(loads);
    },
  );
});
