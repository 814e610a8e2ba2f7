// The current language and the loaded dictionaries, with the start-up choice and the switch action.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { LanguagePacks } from "./languagePacks";
import { DEFAULT_LANGUAGE, resolveTag, SUPPORTED_CODES } from "./languages";
import {
  chooseStartupLanguage,
  initialLanguage,
  type LanguageSource,
  settleLanguage,
} from "./startupLanguage";
import { type DictionarySet, loadedLanguages } from "./translate";

/** Everything the language state touches outside itself, so tests can supply each part. */
export interface LanguageEnvironment {
  /** The stored "zelk.lang" (null when absent or unreadable). */
  readStoredLanguage(): string | null;
  /** Stores "zelk.lang"; failures are ignored. */
  storeLanguage(code: string): void;
  browserLanguages(): string[];
  /** The service's guess from "/v1/locale"; undefined on any failure. */
  guessLanguage(): Promise<string | undefined>;
  packs: LanguagePacks;
  /** Sets the document's language and direction. */
  applyToDocument(code: string): void;
}

/** Whether the built-in dictionaries are in; until then no text can be looked up. */
export type TextsStatus = "loading" | "loaded" | "failed";

export interface LanguageState {
  lang: string;
  source: LanguageSource;
  ready: boolean;
  texts: TextsStatus;
  dictionaries: DictionarySet;
  /** Runs the start-up choice once; nothing of it lands after `dispose`. */
  start(): Promise<void>;
  setLang(code: string): Promise<void>;
  dispose(): void;
}

export function createLanguageStore(env: LanguageEnvironment): StoreApi<LanguageState> {
  let disposed = false;
  let started = false;
  // A choice made in the picker while the start-up choice is still running wins over it.
  let choiceCount = 0;

  const store = createStore<LanguageState>()((set, get) => {
    const switchTo = (code: string, dictionaries: DictionarySet) => {
      set({ lang: code, source: "saved", dictionaries });
      env.storeLanguage(code);
      env.applyToDocument(code);
    };

    return {
      lang: initialLanguage(env.readStoredLanguage(), env.browserLanguages(), SUPPORTED_CODES),
      source: "browser",
      ready: false,
      texts: "loading",
      dictionaries: env.packs.current(),

      async start() {
        if (started || disposed) return;
        started = true;
        env.applyToDocument(get().lang);
        const choicesBefore = choiceCount;
        const chosen = await chooseStartupLanguage({
          stored: env.readStoredLanguage(),
          browser: env.browserLanguages(),
          supported: SUPPORTED_CODES,
          guessLanguage: env.guessLanguage,
        });
        // Whether the chosen language needs the packs can only be told once the built-in dictionaries are in.
        const builtInLoaded = await env.packs.builtIn().then(
          () => true,
          () => false,
        );
        if (!builtInLoaded) return;
        let dictionaries = env.packs.current();
        if (!env.packs.has(chosen.lang)) {
          dictionaries = await env.packs.load(chosen.lang).catch(() => env.packs.current());
        }
        // A language that could not be loaded gives way to the default one, which then needs its texts.
        if (!resolveTag(chosen.lang, loadedLanguages(dictionaries)) && !env.packs.has(DEFAULT_LANGUAGE)) {
          dictionaries = await env.packs.load(DEFAULT_LANGUAGE).catch(() => env.packs.current());
        }
        if (disposed) return;
        if (choiceCount !== choicesBefore) {
          set({ ready: true, dictionaries: env.packs.current() });
          return;
        }
        const lang = settleLanguage(chosen.lang, loadedLanguages(dictionaries));
        set({ lang, source: chosen.source, ready: true, dictionaries });
        env.applyToDocument(lang);
      },

      async setLang(code) {
        choiceCount += 1;
        const choice = choiceCount;
        const loaded = env.packs.current();
        const direct = resolveTag(code, loadedLanguages(loaded));
        if (direct && env.packs.has(direct)) {
          switchTo(direct, loaded);
          return;
        }
        const target = resolveTag(code, SUPPORTED_CODES) ?? code;
        const dictionaries = await env.packs.load(target).catch(() => undefined);
        if (!dictionaries || disposed || choice !== choiceCount) return;
        const resolved = resolveTag(code, loadedLanguages(dictionaries));
        if (resolved) switchTo(resolved, dictionaries);
        else set({ dictionaries });
      },

      dispose() {
        disposed = true;
      },
    };
  });

  env.packs.builtIn().then(
    () => {
      if (!disposed) store.setState({ texts: "loaded", dictionaries: env.packs.current() });
    },
    () => {
      if (!disposed) store.setState({ texts: "failed" });
    },
  );
  return store;
}
