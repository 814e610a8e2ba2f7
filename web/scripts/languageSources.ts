// Build-time checks of the dictionaries and generation of the language-pack file. Runs in Node only.
import { readdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { SUPPORTED_CODES } from "../src/i18n/languages.ts";

type Dictionary = Record<string, string>;

export interface LanguageSources {
  base: { en: Dictionary; tr: Dictionary };
  overlay: { en: Dictionary; tr: Dictionary };
  /** Pack-only languages by code. */
  packs: Record<string, Dictionary>;
  /** Required keys by family: "boot": ["session"] stands for "boot.session". */
  required: Record<string, string[]>;
}

const SRC_DIR = join(import.meta.dirname, "..", "src");
const I18N_DIR = join(SRC_DIR, "i18n");

function readJson<T>(path: string): T {
  return JSON.parse(readFileSync(path, "utf8")) as T;
}

function packFiles(packsDir: string): string[] {
  return readdirSync(packsDir)
    .filter((name) => name.endsWith(".json"))
    .sort();
}

/** The languages that ship a pack, known to the client at build time so its picker offers only those. */
export function packLanguageCodes(i18nDir: string = I18N_DIR): string[] {
  return packFiles(join(i18nDir, "packs")).map((file) => basename(file, ".json"));
}

export function readLanguageSources(i18nDir: string = I18N_DIR): LanguageSources {
  const dictionary = (name: string) => readJson<Dictionary>(join(i18nDir, "dictionaries", `${name}.json`));
  const packsDir = join(i18nDir, "packs");
  const packs: Record<string, Dictionary> = {};
  for (const file of packFiles(packsDir)) {
    packs[basename(file, ".json")] = readJson<Dictionary>(join(packsDir, file));
  }
  return {
    base: { en: dictionary("en.base"), tr: dictionary("tr.base") },
    overlay: { en: dictionary("en.overlay"), tr: dictionary("tr.overlay") },
    packs,
    required: readJson<Record<string, string[]>>(join(i18nDir, "requiredKeys.json")),
  };
}

/** The pack file: English and Turkish base dictionaries plus every pack language. */
export function packsFileText(sources: LanguageSources): string {
  return JSON.stringify({ en: sources.base.en, tr: sources.base.tr, ...sources.packs });
}

// A static dotted key as the first argument of a call of `t` or of a keyed error raised below the screens,
// in double, single or back quotes.
const KEY_CALL = /\b(?:t|KeyedError)\(\s*(["'`])([A-Za-z0-9_]+(?:\.[A-Za-z0-9_-]+)+)\1/g;

export function keysUsedIn(sourceText: string): string[] {
  return [...sourceText.matchAll(KEY_CALL)].map((match) => match[2] as string);
}

/** Client source files whose `t` keys must exist: every .ts/.tsx under the tree except tests. */
export function clientSourceFiles(dir: string): string[] {
  const files: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...clientSourceFiles(path));
    else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) files.push(path);
  }
  return files;
}

function placeholders(text: string): string {
  return [...text.matchAll(/\{([^{}]+)\}/g)]
    .map((match) => match[1])
    .sort()
    .join(",");
}

function sameKeys(a: Dictionary, b: Dictionary, what: string): string[] {
  const problems = Object.keys(a)
    .filter((key) => !Object.hasOwn(b, key))
    .map((key) => `${what}: "${key}" is missing on the right side`);
  return problems.concat(
    Object.keys(b)
      .filter((key) => !Object.hasOwn(a, key))
      .map((key) => `${what}: "${key}" is missing on the left side`),
  );
}

/**
 * Every problem that would let a screen show a raw key or a broken text: missing required or used keys,
 * layers that differ between English and Turkish, empty texts, incomplete packs and placeholder mismatches.
 */
export function languageProblems(sources: LanguageSources, usedKeys: Iterable<string>): string[] {
  const { base, overlay, packs } = sources;
  const problems = [
    ...sameKeys(base.en, base.tr, "base en/tr"),
    ...sameKeys(overlay.en, overlay.tr, "overlay en/tr"),
  ];
  const english = { ...base.en, ...overlay.en };
  const turkish = { ...base.tr, ...overlay.tr };
  const required = Object.entries(sources.required).flatMap(([family, names]) =>
    names.map((name) => `${family}.${name}`),
  );
  for (const key of new Set([...required, ...usedKeys])) {
    if (!english[key]) problems.push(`"${key}" has no English text`);
    if (!turkish[key]) problems.push(`"${key}" has no Turkish text`);
  }
  for (const [key, text] of Object.entries(turkish)) {
    if (english[key] !== undefined && placeholders(text) !== placeholders(english[key])) {
      problems.push(`tr "${key}": placeholders differ from English`);
    }
  }
  for (const [code, pack] of Object.entries(packs)) {
    if (!SUPPORTED_CODES.includes(code) || code === "en" || code === "tr") {
      problems.push(`pack "${code}" is not a pack language`);
    }
    for (const [key, englishText] of Object.entries(base.en)) {
      const text: unknown = pack[key];
      if (!text) problems.push(`pack ${code}: "${key}" is missing`);
      else if (typeof text !== "string") problems.push(`pack ${code}: "${key}" is not a text`);
      else if (placeholders(text) !== placeholders(englishText)) {
        problems.push(`pack ${code} "${key}": placeholders differ from English`);
      }
    }
    for (const key of Object.keys(pack)) {
      if (!Object.hasOwn(base.en, key)) problems.push(`pack ${code}: "${key}" is not a base key`);
    }
  }
  return problems;
}

/** Checks the real tree: the dictionaries under src/i18n and every `t` key used under src. */
export function checkClientLanguages(srcDir: string = SRC_DIR): string[] {
  const used = clientSourceFiles(srcDir).flatMap((file) => keysUsedIn(readFileSync(file, "utf8")));
  return languageProblems(readLanguageSources(join(srcDir, "i18n")), used);
}
