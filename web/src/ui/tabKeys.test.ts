import { describe, expect, it } from "vitest";
import { tabIndexAfterKey } from "./tabKeys";

describe("keys of a tab list of three", () => {
  it.each<[string, number, boolean, number | undefined]>([
    ["ArrowRight", 0, false, 1],
    ["ArrowRight", 2, false, 0],
    ["ArrowLeft", 0, false, 2],
    ["ArrowLeft", 2, false, 1],
    ["ArrowLeft", 0, true, 1],
    ["ArrowLeft", 2, true, 0],
    ["ArrowRight", 0, true, 2],
    ["Home", 2, false, 0],
    ["End", 0, true, 2],
    ["Enter", 1, false, undefined],
    ["ArrowDown", 1, false, undefined],
  ])("%s from %i (right to left: %s) moves to %s", (key, current, rtl, expected) => {
    expect(tabIndexAfterKey(key, current, 3, rtl)).toBe(expected);
  });

  it("moves nowhere in an empty list", () => {
    expect(tabIndexAfterKey("ArrowRight", 0, 0, false)).toBeUndefined();
  });
});
