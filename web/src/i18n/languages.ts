// The supported languages, their tags and aliases: pure data and functions, no storage or DOM.

export interface LanguageOption {
  code: string;
  name: string;
}

/** Every language the picker offers, with its name in that language. */
export const SUPPORTED_LANGUAGES: readonly LanguageOption[] = [
  { code: "ar", name: "العربية" },
  { code: "az", name: "Azərbaycan" },
  { code: "bg", name: "Български" },
  { code: "bn", name: "বাংলা" },
  { code: "ca", name: "Català" },
  { code: "cs", name: "Čeština" },
  { code: "da", name: "Dansk" },
  { code: "de", name: "Deutsch" },
  { code: "el", name: "Ελληνικά" },
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "et", name: "Eesti" },
  { code: "fa", name: "فارسی" },
  { code: "fi", name: "Suomi" },
  { code: "fr", name: "Français" },
  { code: "he", name: "עברית" },
  { code: "hi", name: "हिन्दी" },
  { code: "hy", name: "Հայերեն" },
  { code: "hr", name: "Hrvatski" },
  { code: "hu", name: "Magyar" },
  { code: "id", name: "Indonesia" },
  { code: "it", name: "Italiano" },
  { code: "ja", name: "日本語" },
  { code: "ka", name: "ქართული" },
  { code: "kk", name: "Қазақша" },
  { code: "ko", name: "한국어" },
  { code: "lt", name: "Lietuvių" },
  { code: "lv", name: "Latviešu" },
  { code: "ms", name: "Melayu" },
  { code: "nb", name: "Norsk" },
  { code: "nl", name: "Nederlands" },
  { code: "pl", name: "Polski" },
  { code: "pt", name: "Português" },
  { code: "ro", name: "Română" },
  { code: "ru", name: "Русский" },
  { code: "sk", name: "Slovenčina" },
  { code: "sl", name: "Slovenščina" },
  { code: "sq", name: "Shqip" },
  { code: "sr", name: "Srpski" },
  { code: "sv", name: "Svenska" },
  { code: "sw", name: "Kiswahili" },
  { code: "th", name: "ไทย" },
  { code: "tr", name: "Türkçe" },
  { code: "uk", name: "Українська" },
  { code: "ur", name: "اردو" },
  { code: "uz", name: "Oʻzbekcha" },
  { code: "vi", name: "Tiếng Việt" },
  { code: "zh", name: "中文" },
];

export const SUPPORTED_CODES: readonly string[] = SUPPORTED_LANGUAGES.map((language) => language.code);

export const DEFAULT_LANGUAGE = "tr";

export const RIGHT_TO_LEFT_LANGUAGES: ReadonlySet<string> = new Set(["ar", "fa", "he", "ur", "ps", "yi"]);

/** Tags (already normalised) that stand for another supported language. */
export const LANGUAGE_ALIASES: Readonly<Record<string, string>> = {
  "nb-no": "nb",
  no: "nb",
  nn: "nb",
  "pt-br": "pt",
  "pt-pt": "pt",
  "zh-cn": "zh",
  "zh-hans": "zh",
  "zh-hant": "zh",
  "zh-tw": "zh",
  "zh-hk": "zh",
  "zh-mo": "zh",
  fil: "en",
  tl: "en",
  iw: "he",
  in: "id",
  jv: "id",
  ckb: "fa",
};

export function normaliseTag(tag: string): string {
  return tag.trim().toLowerCase().replaceAll("_", "-");
}

function alias(tag: string): string {
  return Object.hasOwn(LANGUAGE_ALIASES, tag) ? (LANGUAGE_ALIASES[tag] as string) : tag;
}

/** The available code a tag stands for: the whole tag first, then its primary subtag; undefined for none. */
export function resolveTag(tag: string | null | undefined, available: readonly string[]): string | undefined {
  const normalised = normaliseTag(tag ?? "");
  if (!normalised) return undefined;
  const whole = alias(normalised);
  if (available.includes(whole)) return whole;
  const primary = alias(normalised.split("-")[0] ?? "");
  return primary && available.includes(primary) ? primary : undefined;
}

/**
 * The languages the picker offers: the built-in ones and those that ship a pack; once the packs are in
 * (more languages loaded than the built-in ones), only those whose pack arrived.
 */
export function offeredLanguages(
  builtIn: readonly string[],
  withPack: readonly string[],
  loaded: readonly string[],
): LanguageOption[] {
  const packs = loaded.length > builtIn.length ? loaded : withPack;
  return SUPPORTED_LANGUAGES.filter(({ code }) => builtIn.includes(code) || packs.includes(code));
}

const englishCollator = new Intl.Collator("en");

/** Turkish, English, then the rest by name under English collation rules. */
export function pickerOrder(languages: readonly LanguageOption[]): LanguageOption[] {
  const rank = (code: string) => (code === "tr" ? 0 : code === "en" ? 1 : 2);
  return [...languages].sort(
    (a, b) => rank(a.code) - rank(b.code) || (rank(a.code) < 2 ? 0 : englishCollator.compare(a.name, b.name)),
  );
}

/** The browser's preferred languages followed by its main language, normalised, without empties. */
export function browserLanguages(
  nav: { languages?: readonly string[]; language?: string } | undefined,
): string[] {
  if (!nav) return [];
  return [...(nav.languages ?? []), nav.language ?? ""].map(normaliseTag).filter((tag) => tag !== "");
}

export function directionOf(code: string): "rtl" | "ltr" {
  return RIGHT_TO_LEFT_LANGUAGES.has(code) ? "rtl" : "ltr";
}
