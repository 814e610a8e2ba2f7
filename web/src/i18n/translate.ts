// Looking a key up in the loaded dictionaries: pure, so screens, tests and benchmarks share it.

export type Dictionary = Readonly<Record<string, string>>;

/** Base dictionaries per language and the newer overlay texts (only the built-in languages have one). */
export interface DictionarySet {
  base: Readonly<Record<string, Dictionary>>;
  overlay: Readonly<Record<string, Dictionary>>;
}

/** What is loaded before any dictionary has arrived. */
export const NO_DICTIONARIES: DictionarySet = { base: {}, overlay: {} };

const PLACEHOLDER = /\{([^{}]+)\}/g;

export type TranslationParams = Readonly<Record<string, string | number>>;

function lookup(dictionary: Dictionary | undefined, key: string): string | undefined {
  if (!dictionary || !Object.hasOwn(dictionary, key)) return undefined;
  const text = dictionary[key];
  return text ? text : undefined;
}

/** The first non-empty text along overlay(lang), base(lang), overlay(en), base(en), base(tr); else the key. */
export function translate(set: DictionarySet, lang: string, key: string, params?: TranslationParams): string {
  const text =
    lookup(set.overlay[lang], key) ??
    lookup(set.base[lang], key) ??
    lookup(set.overlay.en, key) ??
    lookup(set.base.en, key) ??
    lookup(set.base.tr, key) ??
    key;
  if (!params) return text;
  // One pass, so a value that itself looks like "{name}" is never expanded again.
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}

export function hasDictionary(set: DictionarySet, code: string): boolean {
  return Object.hasOwn(set.base, code);
}

export function loadedLanguages(set: DictionarySet): string[] {
  return Object.keys(set.base);
}
