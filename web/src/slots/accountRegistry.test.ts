import { describe, expect, it } from "vitest";
import { normalizeRegistry, parseRegistry } from "./accountRegistry";

const slot0 = { slot: 0, label: "" };

describe("reading the account registry", () => {
  it.each([
    ["a missing registry", null],
    ["bad JSON", "{not json"],
    ["a non-object", "[1,2]"],
    ["a number", "42"],
  ])("falls back to the single slot 0 for %s", (_case, text) => {
    expect(parseRegistry(text)).toEqual({ active: 0, slots: [slot0] });
  });

  it.each([
    ["slot 0 missing: inserted at the front", { active: 3, slots: [{ slot: 3 }, { slot: 1 }] }, [0, 3, 1], 3],
    [
      "seven valid slots keep the first five after slot 0",
      { active: 0, slots: [1, 2, 3, 4, 5, 6, 7].map((slot) => ({ slot })) },
      [0, 1, 2, 3, 4],
      0,
    ],
    [
      "an active slot that was cut off becomes 0",
      { active: 7, slots: [1, 2, 3, 4, 5, 6, 7].map((slot) => ({ slot })) },
      [0, 1, 2, 3, 4],
      0,
    ],
    ["unknown active becomes 0", { active: 9, slots: [{ slot: 0 }, { slot: 2 }] }, [0, 2], 0],
    ["active as text becomes 0", { active: "2", slots: [{ slot: 0 }, { slot: 2 }] }, [0, 2], 0],
    [
      "invalid slot numbers are dropped",
      {
        active: 0,
        slots: [{ slot: -1 }, { slot: 1000 }, { slot: 1.5 }, { slot: "2" }, null, "x", { slot: 999 }],
      },
      [0, 999],
      0,
    ],
    ["slots that are not an array give slot 0", { active: 0, slots: { 0: { slot: 1 } } }, [0], 0],
  ])("%s", (_case, stored, slots, active) => {
    const registry = normalizeRegistry(stored);
    expect(registry.slots.map((entry) => entry.slot)).toEqual(slots);
    expect(registry.active).toBe(active);
  });

  it("keeps the first of duplicate slot numbers", () => {
    const registry = normalizeRegistry({
      active: 2,
      slots: [{ slot: 0 }, { slot: 2, label: "first" }, { slot: 2, label: "second" }],
    });
    expect(registry.slots).toEqual([slot0, { slot: 2, label: "first" }]);
    expect(registry.active).toBe(2);
  });

  it.each([
    ["a 100-character label is cut to 80", { label: "x".repeat(100) }, { label: "x".repeat(80) }],
    ["a numeric label becomes text", { label: 42 }, { label: "42" }],
    [
      "a user id is trimmed before the 64-character cut",
      { userId: `  ${"u".repeat(70)}  ` },
      { userId: "u".repeat(64) },
    ],
    ["a blank user id is dropped", { userId: "   " }, {}],
    ["a non-text user id is dropped", { userId: 12 }, {}],
    ["unread 0 is dropped", { unread: 0 }, {}],
    ["negative unread is dropped", { unread: -3 }, {}],
    ["unread as text is dropped", { unread: "5" }, {}],
    ["infinite unread is dropped", { unread: Number.POSITIVE_INFINITY }, {}],
    ["a fraction below one is dropped", { unread: 0.4 }, {}],
    ["large unread is floored and capped", { unread: 12345.7 }, { unread: 9999 }],
    ["unread is floored", { unread: 7.9 }, { unread: 7 }],
  ])("%s", (_case, fields, expected) => {
    const registry = normalizeRegistry({ active: 0, slots: [{ slot: 0 }, { slot: 1, ...fields }] });
    expect(registry.slots[1]).toEqual({ slot: 1, label: "", ...expected });
  });
});
