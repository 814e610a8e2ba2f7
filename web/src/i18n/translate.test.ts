import { describe, expect, it } from "vitest";
import { BUILT_IN_DICTIONARIES } from "./builtInDictionaries";
import { type DictionarySet, translate } from "./translate";

const set: DictionarySet = {
  base: {
    en: { "a.base": "EN base", "a.both": "EN old", "a.enOnly": "EN only", "a.empty": "EN for empty" },
    tr: { "a.base": "TR base", "a.both": "TR eski", "a.trOnly": "Sadece TR", "a.empty": "" },
    de: { "a.base": "DE Basis", "a.empty": "", "a.both": "DE alt" },
  },
  overlay: {
    en: { "a.both": "EN new", "a.overlay": "EN overlay", "a.blankOverlay": "" },
    tr: { "a.both": "TR yeni", "a.overlay": "TR katman" },
  },
};

describe("translate fallback chain", () => {
  it.each([
    ["tr", "a.both", "TR yeni"], // overlay of the language wins over its dictionary
    ["tr", "a.base", "TR base"],
    ["de", "a.base", "DE Basis"],
    ["de", "a.overlay", "EN overlay"], // a pack language falls back to the English overlay
    ["de", "a.both", "DE alt"], // its own dictionary comes before the English overlay
    ["de", "a.empty", "EN for empty"], // empty counts as missing
    ["tr", "a.empty", "EN for empty"],
    ["fr", "a.base", "EN base"], // a language without a dictionary shows English
    ["fr", "a.trOnly", "Sadece TR"],
    ["en", "a.blankOverlay", "a.blankOverlay"],
    ["en", "missing.key", "missing.key"],
  ])("%s %s → %s", (lang, key, expected) => {
    expect(translate(set, lang, key)).toBe(expected);
  });
});

describe("translate placeholders", () => {
  const en = { ...BUILT_IN_DICTIONARIES };

  it("fills a parameter everywhere and leaves placeholders without a parameter", () => {
    expect(translate(en, "en", "phone.retryWait", { seconds: 30 })).toBe("Wait 30 seconds before resending");
    expect(translate(en, "en", "phone.retryWait")).toBe("Wait {seconds} seconds before resending");
    expect(translate(en, "en", "phone.retryWait", { other: 1 })).toBe(
      "Wait {seconds} seconds before resending",
    );
    const twice: DictionarySet = { base: { en: { k: "{n} + {n} = {sum}" } }, overlay: {} };
    expect(translate(twice, "en", "k", { n: 2, sum: "4" })).toBe("2 + 2 = 4");
  });

  it("does not expand placeholders that arrive inside a value", () => {
    const text: DictionarySet = { base: { en: { k: "{user}{email}" } }, overlay: {} };
    expect(translate(text, "en", "k", { user: "{email}", email: " x" })).toBe("{email} x");
  });
});
