import { describe, expect, it } from "vitest";
import { randomUuid } from "./randomUuid";

describe("randomUuid", () => {
  it("uses the platform's UUID when offered", () => {
    const platform = { randomUUID: () => "from-platform" } as unknown as Crypto;
    expect(randomUuid(platform)).toBe("from-platform");
  });

  it.each([
    ["all zero bytes", 0x00, "00000000-0000-4000-8000-000000000000"],
    ["all one bits", 0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"],
  ])("builds a version 4 UUID from 16 random bytes (%s)", (_case, fill, expected) => {
    const fallback = { getRandomValues: (bytes: Uint8Array) => bytes.fill(fill) } as unknown as Crypto;
    expect(randomUuid(fallback)).toBe(expected);
  });
});
