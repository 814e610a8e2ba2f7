import { describe, expect, it } from "vitest";
import {
  checkClientLanguages,
  keysUsedIn,
  type LanguageSources,
  languageProblems,
  packsFileText,
  readLanguageSources,
} from "./languageSources";

describe("the client's dictionaries", () => {
  it("pass the build check: every required and used key in English and Turkish, complete packs", () => {
    expect(checkClientLanguages()).toEqual([]);
  });

  it("produce a pack file with English, Turkish and the pack languages", () => {
    const sources = readLanguageSources();
    const packs = JSON.parse(packsFileText(sources)) as Record<string, Record<string, string>>;
    expect(Object.keys(packs)).toEqual(
      expect.arrayContaining(["en", "tr", "de", "fr", "es", "ru", "ar", "zh", "fa"]),
    );
    expect(packs.en).toEqual(sources.base.en);
    expect(packs.de?.["boot.session"]).toBeTruthy();
    // Overlay texts stay out of the packs: other languages show them in English.
    expect(Object.keys(packs.de ?? {})).not.toContain("admin.monitorTitle");
  });
});

describe("keysUsedIn", () => {
  it("finds static dotted keys of t calls and keyed errors only", () => {
    const source = [
      't("boot.session")',
      "t('phone.retryWait', { seconds })",
      "t(`admin.check.ws`)",
      // biome-ignore lint/suspicious/noTemplateCurlyInString: source text with a substitution
      "t(`admin.check.${id}`)",
      'format("x.y")',
      "const t = now(); t(value)",
      't("plain")',
      'throw new KeyedError("qr.updateBoth")',
      'MyKeyedError("not.this")',
    ].join("\n");
    expect(keysUsedIn(source)).toEqual([
      "boot.session",
      "phone.retryWait",
      "admin.check.ws",
      "qr.updateBoth",
    ]);
  });
});

describe("languageProblems", () => {
  const sound = (): LanguageSources => ({
    base: { en: { "a.x": "Hi {name}", "a.y": "Y" }, tr: { "a.x": "Selam {name}", "a.y": "Y" } },
    overlay: { en: { "b.z": "Z" }, tr: { "b.z": "Z" } },
    packs: { de: { "a.x": "Hallo {name}", "a.y": "Y" } },
    required: { a: ["x", "y"], b: ["z"] },
  });

  it("accepts sound sources", () => {
    expect(languageProblems(sound(), ["a.x", "b.z"])).toEqual([]);
  });

  it.each<[string, (s: LanguageSources) => void, string[], RegExp]>([
    ["a used key missing everywhere", () => {}, ["c.new"], /"c\.new" has no English text/],
    [
      "a required key missing in Turkish",
      (s) => delete s.overlay.tr["b.z"],
      [],
      /"b\.z" has no Turkish text/,
    ],
    ["an empty Turkish text", (s) => (s.base.tr["a.y"] = ""), [], /"a\.y" has no Turkish text/],
    ["an English base key absent from Turkish base", (s) => (s.base.en["a.q"] = "Q"), [], /base en\/tr/],
    ["a Turkish placeholder that differs", (s) => (s.base.tr["a.x"] = "Selam {ad}"), [], /tr "a\.x"/],
    ["an incomplete pack", (s) => delete s.packs.de?.["a.y"], [], /pack de: "a\.y" is missing/],
    [
      "a pack placeholder that differs",
      (s) => ((s.packs.de as Record<string, string>)["a.x"] = "Hallo"),
      [],
      /pack de "a\.x"/,
    ],
    [
      "a pack key that is not a base key",
      (s) => ((s.packs.de as Record<string, string>)["b.z"] = "Z"),
      [],
      /not a base key/,
    ],
    ["an unsupported pack language", (s) => (s.packs.xx = { ...s.base.en }), [], /pack "xx"/],
  ])("reports %s", (_, breakIt, used, problem) => {
    const sources = sound();
    breakIt(sources);
    expect(languageProblems(sources, used).join("\n")).toMatch(problem);
  });
});
