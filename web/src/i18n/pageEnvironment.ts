// The language state's side effects in a real page: local storage, the browser, the service and the document.
import { isDesktopHost } from "../api/platform";
import { resolveServiceUrl } from "../api/serviceUrl";
import { loadBuiltInDictionaries } from "./builtInLoading";
import { createLanguagePacks, type LanguagePacks, packsUrl } from "./languagePacks";
import type { LanguageEnvironment } from "./languageStore";
import { browserLanguages, directionOf, SUPPORTED_CODES } from "./languages";
import { initialLanguage } from "./startupLanguage";

export const LANGUAGE_STORAGE_KEY = "zelk.lang";

let pagePacks: LanguagePacks | undefined;

function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

const pageBrowserLanguages = () => browserLanguages(typeof navigator === "undefined" ? undefined : navigator);

/** The language the page starts in before the service is asked: the stored choice, else the browser's. */
export function pageStartLanguage(): string {
  return initialLanguage(readStoredLanguage(), pageBrowserLanguages(), SUPPORTED_CODES);
}

/** One pack loader per page life, shared by every provider; the start language's texts come first. */
export function pageLanguagePacks(): LanguagePacks {
  pagePacks ??= createLanguagePacks(
    loadBuiltInDictionaries(pageStartLanguage()),
    () => fetch(packsUrl(isDesktopHost(), { baseURI: document.baseURI, origin: location.origin })),
    loadBuiltInDictionaries,
  );
  return pagePacks;
}

async function guessLanguage(): Promise<string | undefined> {
  try {
    const response = await fetch(resolveServiceUrl("/v1/locale"), { credentials: "omit" });
    if (!response.ok) return undefined;
    const body: unknown = await response.json();
    const language = (body as { language?: unknown } | null)?.language;
    return typeof language === "string" ? language : undefined;
  } catch {
    return undefined;
  }
}

export function pageLanguageEnvironment(): LanguageEnvironment {
  return {
    readStoredLanguage,
    storeLanguage(code) {
      try {
        localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
      } catch {
        // The choice still applies for this page life.
      }
    },
    browserLanguages: pageBrowserLanguages,
    guessLanguage,
    packs: pageLanguagePacks(),
    applyToDocument(code) {
      document.documentElement.lang = code;
      document.documentElement.dir = directionOf(code);
    },
  };
}
