import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, fromCanonicalBase64Url, toBase64, toBase64Url } from "./bytes";

describe("base64 readers", () => {
  it.each([
    ["", []],
    ["AA==", [0]],
    ["AAE=", [0, 1]],
    ["AAEC", [0, 1, 2]],
    ["+/8=", [251, 255]],
  ])("standard %j reads as %j and is written back the same", (text, bytes) => {
    expect([...fromCanonicalBase64(text)]).toEqual(bytes);
    expect(toBase64(new Uint8Array(bytes))).toBe(text);
  });

  it.each([
    ["AAF=", "unused low bits set after one padding character"],
    ["AAH=", "unused low bits set after one padding character"],
    ["AB==", "unused low bits set after two padding characters"],
    ["AP==", "unused low bits set after two padding characters"],
    ["AAE", "missing padding"],
    ["AA=A", "padding inside"],
    ["A===", "three padding characters"],
    ["AAE-", "base64url alphabet"],
    ["AA E", "space"],
    ["AAÉ=", "letter outside the alphabet"],
  ])("standard %j is refused (%s)", (text) => {
    expect(() => fromCanonicalBase64(text)).toThrow("malformed base64");
  });

  it.each([
    ["", []],
    ["AA", [0]],
    ["AAE", [0, 1]],
    ["-_8", [251, 255]],
  ])("base64url %j reads as %j and is written back the same", (text, bytes) => {
    expect([...fromCanonicalBase64Url(text)]).toEqual(bytes);
    expect(toBase64Url(new Uint8Array(bytes))).toBe(text);
  });

  it.each([
    ["AAF", "unused low bits set"],
    ["AB", "unused low bits set"],
    ["AA==", "padding"],
    ["+/8", "standard alphabet"],
    ["A", "one character left over"],
  ])("base64url %j is refused (%s)", (text) => {
    expect(() => fromCanonicalBase64Url(text)).toThrow("malformed base64");
  });
});
