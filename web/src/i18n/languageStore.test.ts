import { describe, expect, it, vi } from "vitest";
import { createLanguagePacks } from "./languagePacks";
import { createLanguageStore, type LanguageEnvironment } from "./languageStore";
import type { DictionarySet } from "./translate";

const builtIn: DictionarySet = { base: { en: { k: "en" }, tr: { k: "tr" } }, overlay: {} };
const packFile = { en: { k: "en" }, tr: { k: "tr" }, de: { k: "de" }, ar: { k: "ar" } };

interface FakeOptions {
  stored?: string | null;
  browser?: string[];
  guess?: string;
  packsFail?: boolean;
}

function fakeEnvironment(options: FakeOptions = {}) {
  let stored = options.stored ?? null;
  const applied: string[] = [];
  const fetchPacks = vi.fn(async () =>
    options.packsFail ? new Response("", { status: 503 }) : new Response(JSON.stringify(packFile)),
  );
  const guessLanguage = vi.fn(async () => options.guess);
  const env: LanguageEnvironment = {
    readStoredLanguage: () => stored,
    storeLanguage: (code) => {
      stored = code;
    },
    browserLanguages: () => options.browser ?? [],
    guessLanguage,
    packs: createLanguagePacks(builtIn, fetchPacks),
    applyToDocument: (code) => applied.push(code),
  };
  return { env, applied, fetchPacks, guessLanguage, stored: () => stored };
}

describe("start-up choice", () => {
  it.each<[string, FakeOptions, string, string]>([
    ["a stored choice", { stored: "en", browser: ["de"], guess: "ar" }, "en", "saved"],
    ["a stored pack language", { stored: "de", browser: ["en"] }, "de", "saved"],
    ["the first browser language that resolves", { browser: ["xx", "pt_BR", "en"] }, "tr", "browser"],
    ["the service's guess", { stored: "klingon", browser: ["xx"], guess: "ar-EG" }, "ar", "ip"],
    ["the default", { browser: [], guess: "xx" }, "tr", "default"],
    ["Turkish when the packs cannot be loaded", { stored: "de", packsFail: true }, "tr", "saved"],
  ])("takes %s", async (_, options, lang, source) => {
    const fake = fakeEnvironment(options);
    const store = createLanguageStore(fake.env);
    expect(store.getState().ready).toBe(false);
    await store.getState().start();
    expect(store.getState()).toMatchObject({ lang, source, ready: true });
    expect(fake.applied.at(-1)).toBe(lang);
  });

  it("starts synchronously in the stored or browser language and asks the service only when needed", async () => {
    const fake = fakeEnvironment({ browser: ["de-CH"], guess: "ar" });
    const store = createLanguageStore(fake.env);
    expect(store.getState()).toMatchObject({ lang: "de", source: "browser" });
    await store.getState().start();
    expect(fake.guessLanguage).not.toHaveBeenCalled();
    expect(fake.fetchPacks).toHaveBeenCalledTimes(1);
    expect(store.getState().lang).toBe("de");
  });

  it("does not load the packs for a built-in language", async () => {
    const fake = fakeEnvironment({ stored: "en" });
    await createLanguageStore(fake.env).getState().start();
    expect(fake.fetchPacks).not.toHaveBeenCalled();
  });

  it("changes nothing once disposed", async () => {
    const fake = fakeEnvironment({ stored: "de" });
    const store = createLanguageStore(fake.env);
    const started = store.getState().start();
    store.getState().dispose();
    await started;
    expect(store.getState().ready).toBe(false);
    expect(fake.applied).toEqual(["de"]);
  });
});

describe("setLang", () => {
  it("switches at once to a loaded language and stores it", async () => {
    const fake = fakeEnvironment({ stored: "tr" });
    const store = createLanguageStore(fake.env);
    await store.getState().start();
    await store.getState().setLang("en");
    expect(store.getState()).toMatchObject({ lang: "en", source: "saved" });
    expect(fake.stored()).toBe("en");
    expect(fake.applied.at(-1)).toBe("en");
    expect(fake.fetchPacks).not.toHaveBeenCalled();
  });

  it("loads the packs for another language, then switches", async () => {
    const fake = fakeEnvironment({ stored: "tr" });
    const store = createLanguageStore(fake.env);
    await store.getState().setLang("ar");
    expect(store.getState()).toMatchObject({ lang: "ar", source: "saved" });
    expect(store.getState().dictionaries.base.ar).toEqual({ k: "ar" });
    expect(fake.stored()).toBe("ar");
  });

  it("stays on the current language when the packs fail or lack the language", async () => {
    for (const [options, code] of [
      [{ stored: "en", packsFail: true }, "de"],
      [{ stored: "en" }, "it"],
    ] as const) {
      const fake = fakeEnvironment(options);
      const store = createLanguageStore(fake.env);
      await store.getState().setLang(code);
      expect(store.getState().lang).toBe("en");
      expect(fake.stored()).toBe("en");
    }
  });

  it("wins over a start-up choice still running", async () => {
    const fake = fakeEnvironment({ stored: "de" });
    const store = createLanguageStore(fake.env);
    const started = store.getState().start();
    await store.getState().setLang("en");
    await started;
    expect(store.getState()).toMatchObject({ lang: "en", source: "saved", ready: true });
  });
});

describe("built-in dictionaries loading on their own", () => {
  function deferredEnvironment(options: FakeOptions) {
    const fake = fakeEnvironment(options);
    let arrive!: (set: DictionarySet) => void;
    let fail!: (error: Error) => void;
    const builtInLater = new Promise<DictionarySet>((resolve, reject) => {
      arrive = resolve;
      fail = reject;
    });
    fake.env.packs = createLanguagePacks(builtInLater, fake.fetchPacks);
    return { ...fake, arrive, fail };
  }

  it("decides on the packs only once the built-in texts are in", async () => {
    const fake = deferredEnvironment({ stored: "en" });
    const store = createLanguageStore(fake.env);
    expect(store.getState()).toMatchObject({ lang: "en", texts: "loading" });
    const started = store.getState().start();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.getState().ready).toBe(false);
    fake.arrive(builtIn);
    await started;
    expect(store.getState()).toMatchObject({ lang: "en", source: "saved", ready: true, texts: "loaded" });
    expect(store.getState().dictionaries).toBe(builtIn);
    expect(fake.fetchPacks).not.toHaveBeenCalled();
  });

  it("reports a failure and leaves the language and the packs alone", async () => {
    const fake = deferredEnvironment({ stored: "de" });
    const store = createLanguageStore(fake.env);
    const started = store.getState().start();
    fake.fail(new Error("chunk failed"));
    await started;
    expect(store.getState()).toMatchObject({ lang: "de", ready: false, texts: "failed" });
    expect(fake.fetchPacks).not.toHaveBeenCalled();
  });
});

describe("one built-in language at a time", () => {
  const english: DictionarySet = { base: { en: { k: "en" } }, overlay: { en: { k: "en new" } } };
  const both: DictionarySet = {
    base: { ...english.base, tr: { k: "tr built in" } },
    overlay: { ...english.overlay, tr: { k: "tr new" } },
  };

  function startedInEnglish(options: FakeOptions) {
    const fake = fakeEnvironment(options);
    const loadBuiltIn = vi.fn(async (code: string) => (code === "tr" ? both : english));
    fake.env.packs = createLanguagePacks(english, fake.fetchPacks, loadBuiltIn);
    return { ...fake, loadBuiltIn };
  }

  it.each<[string, FakeOptions, string, number]>([
    ["a start in Turkish loads its own texts, not the packs", { stored: "tr" }, "tr", 0],
    ["a start in English loads nothing more", { stored: "en" }, "en", 0],
    ["a start in a pack language loads the packs only", { stored: "de" }, "de", 1],
  ])("%s", async (_, options, lang, packFetches) => {
    const fake = startedInEnglish(options);
    const store = createLanguageStore(fake.env);
    await store.getState().start();
    expect(store.getState()).toMatchObject({ lang, ready: true });
    expect(fake.loadBuiltIn.mock.calls).toEqual(lang === "tr" ? [["tr"]] : []);
    expect(fake.fetchPacks).toHaveBeenCalledTimes(packFetches);
  });

  it("a switch to Turkish after the packs brings the Turkish overlay and keeps the packs' base", async () => {
    const fake = startedInEnglish({ stored: "de" });
    const store = createLanguageStore(fake.env);
    await store.getState().start();
    await store.getState().setLang("tr");
    expect(fake.loadBuiltIn).toHaveBeenCalledWith("tr");
    expect(store.getState().lang).toBe("tr");
    expect(store.getState().dictionaries.overlay.tr).toEqual({ k: "tr new" });
    expect(store.getState().dictionaries.base.tr).toEqual(packFile.tr);
    expect(store.getState().dictionaries.base.de).toEqual(packFile.de);
  });
});
