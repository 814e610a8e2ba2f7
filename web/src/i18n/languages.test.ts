import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  browserLanguages,
  directionOf,
  LANGUAGE_ALIASES,
  normaliseTag,
  offeredLanguages,
  pickerOrder,
  resolveTag,
  SUPPORTED_CODES,
  SUPPORTED_LANGUAGES,
} from "./languages";

describe("resolveTag against the supported languages", () => {
  it.each([
    ["pt_BR", "pt"],
    ["PT-br", "pt"],
    [" pt-PT ", "pt"],
    ["zh-Hant-TW", "zh"],
    ["zh_CN", "zh"],
    ["no", "nb"],
    ["nn", "nb"],
    ["nb-NO", "nb"],
    ["fil", "en"],
    ["tl-PH", "en"],
    ["iw", "he"],
    ["in", "id"],
    ["jv", "id"],
    ["ckb", "fa"],
    ["de-AT", "de"],
    ["EN-us", "en"],
    ["tr", "tr"],
    ["xx", undefined],
    ["xx-DE", undefined],
    ["", undefined],
    ["   ", undefined],
    [null, undefined],
  ])("%j → %j", (tag, expected) => {
    expect(resolveTag(tag, SUPPORTED_CODES)).toBe(expected);
  });

  it("resolves only to codes that are available", () => {
    expect(resolveTag("de", ["en", "tr"])).toBeUndefined();
    expect(resolveTag("no", ["en", "tr"])).toBeUndefined();
    expect(resolveTag("fil", ["en", "tr"])).toBe("en");
  });
});

describe("pickerOrder", () => {
  const order = pickerOrder(SUPPORTED_LANGUAGES).map((language) => language.code);

  it("puts Turkish and English first, then the names in English collation", () => {
    expect(order).toHaveLength(48);
    expect(order.slice(0, 2)).toEqual(["tr", "en"]);
    // Accented and non-Latin names: Čeština next to Català, Latin names before other scripts.
    expect(order.slice(2, 8)).toEqual(["az", "ca", "cs", "da", "de", "et"]);
    expect(order.indexOf("sl")).toBeGreaterThan(order.indexOf("sk"));
    expect(order.indexOf("ar")).toBeGreaterThan(order.indexOf("vi"));
  });
});

describe("offeredLanguages", () => {
  const codes = (builtIn: string[], withPack: string[], loaded: string[]) =>
    offeredLanguages(builtIn, withPack, loaded).map((language) => language.code);

  it.each([
    ["before anything is loaded", [], ["de", "en", "tr"]],
    ["with the built-in languages only", ["en", "tr"], ["de", "en", "tr"]],
    ["once the packs are in", ["en", "tr", "ar", "xx"], ["ar", "en", "tr"]],
  ])("%s: built-in and pack languages, then only the packs that arrived", (_, loaded, expected) => {
    expect(codes(["en", "tr"], ["de", "yy"], loaded)).toEqual(expected);
  });
});

describe("browserLanguages", () => {
  it("lists the preferred languages then the main one, normalised, without empties", () => {
    expect(browserLanguages({ languages: ["pt_BR", " ", "EN"], language: "de-DE" })).toEqual([
      "pt-br",
      "en",
      "de-de",
    ]);
    expect(browserLanguages({ language: "" })).toEqual([]);
    expect(browserLanguages(undefined)).toEqual([]);
  });
});

describe("directionOf", () => {
  it.each(["ar", "fa", "he", "ur", "ps", "yi"])("%s is right to left", (code) => {
    expect(directionOf(code)).toBe("rtl");
  });
  it.each(["en", "tr", "de", "zh"])("%s is left to right", (code) => {
    expect(directionOf(code)).toBe("ltr");
  });
});

describe("the language bootstrap script before the first paint", () => {
  const script = readFileSync(join(import.meta.dirname, "../../public/lang-boot.js"), "utf8");

  it.each([
    "ar",
    "fa-IR",
    "he",
    "ur",
    "ps",
    "yi",
    "iw",
    "ckb",
    "AR_eg",
    "en",
    "tr",
    "de-DE",
    "zh-TW",
    "pt_BR",
  ])("agrees with the provider on the direction of %s", (tag) => {
    localStorage.setItem("zelk.lang", tag);
    document.documentElement.removeAttribute("dir");
    new Function(script)();
    const primary = normaliseTag(tag).split("-")[0] ?? "";
    const expected = directionOf(LANGUAGE_ALIASES[primary] ?? primary);
    expect(document.documentElement.dir || "ltr").toBe(expected);
    localStorage.removeItem("zelk.lang");
  });
});
