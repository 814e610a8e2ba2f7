import { describe, expect, it } from "vitest";
import { isAcceptableNote, isAcceptableReason, isFresh, lookupQuery, normaliseNote } from "./texts";

describe("notes and reasons", () => {
  it.each([
    ["a plain note", "looking into it", true],
    ["2000 code points of astral characters", "😀".repeat(2000), true],
    ["2001 code points", "😀".repeat(2001), false],
    ["2000 letters and surrounding spaces", `  ${"a".repeat(2000)}\r\n`, true],
    ["only spaces and line breaks", " \r\n\t ", false],
    ["right-to-left override", "ok\u202Eko", false],
    ["left-to-right embedding", "a\u202Ab", false],
    ["first isolate", "a\u2068b", false],
    ["NUL", "a\u0000b", false],
    ["escape", "a\u001Bb", false],
    ["delete", "a\u007Fb", false],
    ["C1 next line", "a\u0085b", false],
    ["unpaired high surrogate", "a\uD83Db", false],
    ["unpaired low surrogate", "a\uDE00b", false],
    ["tab and line feed inside", "one\ttwo\nthree", true],
    ["CR LF inside", "one\r\ntwo", true],
    ["a right-to-left script without controls", "مرحبا", true],
  ])("%s", (_, note, acceptable) => {
    expect(isAcceptableNote(note)).toBe(acceptable);
  });

  it("counts reasons from 3 to 500 code points after normalising", () => {
    expect([
      isAcceptableReason(" ab "),
      isAcceptableReason("abc"),
      isAcceptableReason("é".repeat(500)),
      isAcceptableReason("é".repeat(501)),
    ]).toEqual([false, true, true, false]);
  });

  it("reads CR LF as LF and trims", () => {
    expect(normaliseNote("  one\r\ntwo\r\n ")).toBe("one\ntwo");
    expect(lookupQuery("  @@name ")).toBe("@name");
  });
});

describe("freshness of service times", () => {
  const now = Date.parse("2026-05-01T12:00:00Z");
  it.each([
    ["now", "2026-05-01T12:00:00Z", true],
    ["30 s ahead", "2026-05-01T12:00:30Z", true],
    ["31 s ahead", "2026-05-01T12:00:31Z", false],
    ["90 s behind", "2026-05-01T11:58:30Z", true],
    ["91 s behind", "2026-05-01T11:58:29Z", false],
    ["unreadable", "yesterday-ish", false],
    ["empty", "", false],
    ["missing", undefined, false],
  ])("%s", (_, time, fresh) => {
    expect(isFresh(time, now)).toBe(fresh);
  });
});
