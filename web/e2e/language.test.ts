import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import enBase from "../src/i18n/dictionaries/en.base.json";
import enOverlay from "../src/i18n/dictionaries/en.overlay.json";
import { directionOf, RIGHT_TO_LEFT_LANGUAGES, SUPPORTED_CODES } from "../src/i18n/languages";
import { launchChromium, type TestBrowser } from "./browser";

let chromium: TestBrowser;
beforeAll(async () => {
  chromium = await launchChromium();
});
afterAll(() => chromium.close());

// A language change waits for the pack file (every language) or its failure, or for a dictionary chunk. The
// service compresses the pack file on its first request, which takes seconds on a busy machine.
const LANGUAGE_CHANGE = { timeout: 30_000 };

const clientUrl = () => new URL("/web/", inject("serviceUrl")).href;

/** A fresh page whose stored language is `stored`; page errors are collected. */
async function openClient(stored: string | null, prepare?: (page: Page) => Promise<unknown>) {
  const page = await chromium.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const packRequests: string[] = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/i18n/packs.json")) packRequests.push(request.url());
  });
  await page.goto(clientUrl());
  await page.evaluate((code) => {
    localStorage.clear();
    if (code) localStorage.setItem("zelk.lang", code);
  }, stored);
  await prepare?.(page);
  await page.reload();
  return { page, errors, packRequests };
}

const documentLanguage = (page: Page) =>
  page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

describe("language in the browser", () => {
  it("loads the packs for a stored German choice and shows German", async () => {
    // Holding the sign-in screen's module keeps the fallback with the boot text on screen.
    const { page, errors, packRequests } = await openClient("de", (p) =>
      p.route("**/assets/AuthScreen-*.js", () => {}),
    );
    await expect
      .poll(() => page.locator("#root").textContent(), LANGUAGE_CHANGE)
      .toContain("Anmeldung läuft…");
    expect(await documentLanguage(page)).toEqual({ lang: "de", dir: "ltr" });
    expect(packRequests).toHaveLength(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("falls back to Turkish and stays usable when the packs cannot be loaded", async () => {
    const { page, errors } = await openClient("de", (p) =>
      p.route("**/i18n/packs.json", (route) => route.fulfill({ status: 503, body: "unavailable" })),
    );
    await expect.poll(() => documentLanguage(page), LANGUAGE_CHANGE).toEqual({ lang: "tr", dir: "ltr" });
    const picker = page.getByLabel("Dil", { exact: true });
    expect(await picker.inputValue()).toBe("tr");
    await picker.selectOption("en");
    await expect.poll(() => documentLanguage(page), LANGUAGE_CHANGE).toEqual({ lang: "en", dir: "ltr" });
    expect(await page.getByLabel("Language", { exact: true }).inputValue()).toBe("en");
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each([
    ["once", 1, "Language"],
    ["twice", 2, undefined],
  ])(
    "a dictionary chunk that fails %s is retried, else the start-up failure shows",
    async (_, failures, label) => {
      let failed = 0;
      const { page, errors } = await openClient("en", (p) =>
        p.route("**/assets/{en,tr}-*.js", (route) =>
          failed++ < failures ? route.abort("connectionreset") : route.continue(),
        ),
      );
      if (label) {
        await expect.poll(() => page.getByLabel(label, { exact: true }).count()).toBe(1);
      } else {
        await expect.poll(() => page.locator("#root").textContent()).toContain("Zelk could not be loaded.");
      }
      const text = (await page.locator("#root").textContent()) ?? "";
      expect(Object.keys({ ...enBase, ...enOverlay }).filter((key) => text.includes(key))).toEqual([]);
      expect(failed).toBe(failures + (label ? 1 : 0));
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it("switches with the picker without a reload, right to left for Arabic and back for English", async () => {
    const { page, errors, packRequests } = await openClient("en");
    const picker = page.locator("select.lang-select");
    await expect.poll(() => picker.inputValue()).toBe("en");
    await page.evaluate(() => {
      (window as { samePage?: boolean }).samePage = true;
    });

    await picker.selectOption("ar");
    await expect.poll(() => documentLanguage(page), LANGUAGE_CHANGE).toEqual({ lang: "ar", dir: "rtl" });
    expect(await picker.getAttribute("aria-label")).toBe("اللغة");

    await picker.selectOption("de");
    await expect.poll(() => picker.getAttribute("aria-label"), LANGUAGE_CHANGE).toBe("Sprache");

    await picker.selectOption("en");
    await expect.poll(() => documentLanguage(page), LANGUAGE_CHANGE).toEqual({ lang: "en", dir: "ltr" });
    expect(await page.evaluate(() => (window as { samePage?: boolean }).samePage)).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("zelk.lang"))).toBe("en");
    expect(packRequests).toHaveLength(1);
    expect(errors).toEqual([]);
    await page.close();
  });
});

type Dictionary = Record<string, string>;

const readPack = (code: string): Dictionary =>
  JSON.parse(readFileSync(join(import.meta.dirname, "..", "src", "i18n", "packs", `${code}.json`), "utf8"));

// Overlay keys of the operator desk never show on the sign-in screen.
const DESK_FAMILIES = /^(admin|account|incident)\./;

/**
 * English texts that must not show in a pack language: those of keys the pack translates, unless the same
 * text also stands for a key the pack keeps in English or for an overlay key the sign-in screen may show
 * (overlay keys have no translation).
 */
function untranslatedEnglish(pack: Dictionary): Set<string> {
  const english = enBase as Dictionary;
  const overlay = Object.entries(enOverlay as Dictionary).filter(([key]) => !DESK_FAMILIES.test(key));
  const allowed = new Set<string>(overlay.map(([, text]) => text));
  for (const [key, text] of Object.entries(english)) if (pack[key] === text) allowed.add(text);
  return new Set(Object.values(english).filter((text) => !allowed.has(text)));
}

/** Every text node and every announced or hinted attribute of the page, trimmed. */
const shownTexts = (page: Page) =>
  page.evaluate(() => {
    const texts: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent ?? "");
    for (const element of document.body.querySelectorAll("*")) {
      for (const name of ["aria-label", "placeholder", "title", "alt"])
        texts.push(element.getAttribute(name) ?? "");
    }
    return texts.map((text) => text.trim()).filter((text) => text !== "");
  });

// Every right-to-left language and a spread of scripts written left to right.
const SAMPLE = [
  ...SUPPORTED_CODES.filter((code) => RIGHT_TO_LEFT_LANGUAGES.has(code)),
  "de",
  "zh",
  "el",
  "hi",
];

describe("the sign-in screen in pack languages", () => {
  it.each(SAMPLE)("%s: the pack's texts, none left in English, in the language's direction", async (code) => {
    const pack = readPack(code);
    const { page, errors } = await openClient(code);
    await expect
      .poll(() => documentLanguage(page), LANGUAGE_CHANGE)
      .toEqual({ lang: code, dir: directionOf(code) });
    await expect
      .poll(() => page.locator("select.lang-select").getAttribute("aria-label"), LANGUAGE_CHANGE)
      .toBe(pack["nav.language"]);
    const english = untranslatedEnglish(pack);
    const tabs = page.getByRole("tab");
    const tabCount = await tabs.count();
    expect(tabCount).toBeGreaterThan(0);
    for (let index = 0; index < tabCount; index += 1) {
      await tabs.nth(index).click();
      await expect.poll(() => tabs.nth(index).getAttribute("aria-selected")).toBe("true");
      const left = (await shownTexts(page)).filter((text) => english.has(text));
      expect(left, `English on the sign-in screen's tab ${index + 1}`).toEqual([]);
    }
    expect(await page.evaluate(() => getComputedStyle(document.body).direction)).toBe(directionOf(code));
    expect(errors).toEqual([]);
    await page.close();
  });
});
