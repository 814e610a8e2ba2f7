// The English and Turkish texts the client carries, together; pages load each language on its own.
import { BUILT_IN as en } from "./dictionaries/en";
import { BUILT_IN as tr } from "./dictionaries/tr";
import { type DictionarySet, type TranslationParams, translate } from "./translate";

export const BUILT_IN_DICTIONARIES: DictionarySet = {
  base: { en: en.base, tr: tr.base },
  overlay: { en: en.overlay, tr: tr.overlay },
};

/** `t` over the built-in texts in one language, for code that runs outside a language provider. */
export const builtInTranslator =
  (lang: string) =>
  (key: string, params?: TranslationParams): string =>
    translate(BUILT_IN_DICTIONARIES, lang, key, params);
