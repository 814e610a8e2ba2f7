import { describe, expect, it, vi } from "vitest";
import { importedKeys } from "./importedKeys";

const raw = (byte: number) => new Uint8Array(32).fill(byte);
const key = (name: string) => ({ name }) as unknown as CryptoKey;

describe("imported platform keys", () => {
  it("imports each key once, forgetting the oldest beyond the limit", async () => {
    const keys = importedKeys(2);
    const load = vi.fn(async () => key("k"));
    for (const byte of [1, 2, 1, 2, 3, 1]) await keys(raw(byte), load);
    // 1 and 2 once each, 3 pushes 1 out, so 1 is imported again.
    expect(load).toHaveBeenCalledTimes(4);
  });

  it("keeps no failed import: the next use tries again", async () => {
    const keys = importedKeys(4);
    const load = vi.fn<() => Promise<CryptoKey>>().mockRejectedValueOnce(new Error("refused"));
    load.mockResolvedValue(key("second"));
    await expect(keys(raw(7), load)).rejects.toThrow("refused");
    await expect(keys(raw(7), load)).resolves.toEqual(key("second"));
    expect(load).toHaveBeenCalledTimes(2);
  });
});
