// The language state's side effects in a real page: local storage, the browser, the service and the document.
import { isDesktopHost } from "../api/platform";
import { resolveServiceUrl } from "../api/serviceUrl";
import { loadBuiltInDictionaries } from "./builtInLoading";
import { createLanguagePacks, type LanguagePacks, packsUrl } from "./languagePacks";
import type { LanguageEnvironment } from "./languageStore";
import { browserLanguages, directionOf } from "./languages";

export const LANGUAGE_STORAGE_KEY = "zelk.lang";

let pagePacks: LanguagePacks | undefined;

/** One pack loader per page life, shared by every provider. */
export function pageLanguagePacks(): LanguagePacks {
  pagePacks ??= createLanguagePacks(loadBuiltInDictionaries(), () =>
    fetch(packsUrl(isDesktopHost(), { baseURI: document.baseURI, origin: location.origin })),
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
    readStoredLanguage() {
      try {
        return localStorage.getItem(LANGUAGE_STORAGE_KEY);
      } catch {
        return null;
      }
    },
    storeLanguage(code) {
      try {
        localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
      } catch {
        // The choice still applies for this page life.
      }
    },
    browserLanguages: () => browserLanguages(typeof navigator === "undefined" ? undefined : navigator),
    guessLanguage,
    packs: pageLanguagePacks(),
    applyToDocument(code) {
      document.documentElement.lang = code;
      document.documentElement.dir = directionOf(code);
    },
  };
}
