import { describe, expect, it, vi } from "vitest";
import type { PageKeys } from "./identity";

describe("the page's keys", () => {
  it("refuse to be used before the page is wired", async () => {
    vi.resetModules();
    const { pageKeys } = await import("./pageKeys");
    await expect(pageKeys()).rejects.toThrow(/before the page was wired/);
  });

  it("are built once for every caller, and built again after a build that failed", async () => {
    vi.resetModules();
    const { installPageKeys, pageKeys } = await import("./pageKeys");
    const keys = {} as PageKeys;
    const build = vi
      .fn<() => Promise<PageKeys>>()
      .mockRejectedValueOnce(new Error("chunk did not load"))
      .mockResolvedValue(keys);
    installPageKeys(build);
    await expect(pageKeys()).rejects.toThrow("chunk did not load");
    const [first, second] = await Promise.all([pageKeys(), pageKeys()]);
    expect(first).toBe(keys);
    expect(second).toBe(keys);
    expect(await pageKeys()).toBe(keys);
    expect(build).toHaveBeenCalledTimes(2);
  });
});
