import { describe, expect, it } from "vitest";
import type { AccountRegistry } from "./accountRegistry";
import { nextFreeSlot, withSlotLabel, withSlotUnread } from "./accounts";

const registry = (slots: AccountRegistry["slots"], active = 0): AccountRegistry => ({ active, slots });

describe("slot labels", () => {
  const base = registry([
    { slot: 0, label: "" },
    { slot: 2, label: "Ada (@ada)", userId: "u-ada", unread: 4 },
  ]);

  it("sets label and user, clearing the open slot's unread badge", () => {
    expect(withSlotLabel(base, 0, "Bo (@bo)", " u-bo ")?.slots[0]).toEqual({
      slot: 0,
      label: "Bo (@bo)",
      userId: "u-bo",
    });
    expect(withSlotLabel(base, 2, "Ada (@ada)")?.slots[1]).toEqual({
      slot: 2,
      label: "Ada (@ada)",
      userId: "u-ada",
    });
  });

  it("changes nothing when label and user are the same and there is no badge", () => {
    const settled = withSlotLabel(base, 2, "Ada (@ada)", "u-ada")!;
    expect(withSlotLabel(settled, 2, "Ada (@ada)", "u-ada")).toBeUndefined();
    expect(withSlotLabel(settled, 2, "Ada (@ada)")).toBeUndefined();
    expect(withSlotLabel(settled, 5, "x")).toBeUndefined();
  });

  it("cuts the label to 80 characters and drops a blank user id", () => {
    expect(withSlotLabel(base, 2, "y".repeat(90), "  ")?.slots[1]).toEqual({
      slot: 2,
      label: "y".repeat(80),
    });
  });
});

describe("unread counts", () => {
  const base = registry([
    { slot: 0, label: "" },
    { slot: 1, label: "", unread: 3 },
  ]);

  it.each([
    ["inc adds", 1, 2, "inc", 5],
    ["inc on an absent count starts at 0", 0, 2, "inc", 2],
    ["set replaces", 1, 7, "set", 7],
    ["fractions floor", 1, 1.9, "set", 1],
    ["large counts cap at 9999", 1, 20000, "inc", 9999],
    ["0 removes the field", 1, 0, "set", undefined],
    ["negative results clamp to 0", 1, -10, "inc", undefined],
  ] as const)("%s", (_case, slot, count, mode, expected) => {
    expect(withSlotUnread(base, slot, count, mode)?.slots[slot]?.unread).toBe(expected);
  });

  it("writes nothing when the count stays the same or the slot is unknown", () => {
    expect(withSlotUnread(base, 1, 3, "set")).toBeUndefined();
    expect(withSlotUnread(base, 0, 0)).toBeUndefined();
    expect(withSlotUnread(base, 4, 1)).toBeUndefined();
  });
});

describe("the next free slot", () => {
  it.each([
    [[0], 1],
    [[0, 1, 3], 2],
    [[0, 2, 999], 1],
    [[0, 1, 2, 3, 4], undefined],
  ])("for slots %j is %s", (slots, expected) => {
    expect(nextFreeSlot(registry(slots.map((slot) => ({ slot, label: "" }))))).toBe(expected);
  });
});
