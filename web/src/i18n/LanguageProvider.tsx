import { type ComponentChildren, createContext } from "preact";
import { useContext, useEffect, useMemo, useState } from "preact/hooks";
import type { StoreApi } from "zustand/vanilla";
import { useStore } from "../ui/useStore";
import { BUILT_IN_CODES, loadedBuiltInDictionaries } from "./builtInLoading";
import {
  createLanguageStore,
  type LanguageEnvironment,
  type LanguageState,
  type TextsStatus,
} from "./languageStore";
import { DEFAULT_LANGUAGE, type LanguageOption, offeredLanguages, pickerOrder } from "./languages";
import { PACK_LANGUAGES } from "./packLanguages";
import { pageLanguageEnvironment } from "./pageEnvironment";
import type { LanguageSource } from "./startupLanguage";
import {
  type DictionarySet,
  loadedLanguages,
  NO_DICTIONARIES,
  type TranslationParams,
  translate,
} from "./translate";

export interface LanguageContextValue {
  lang: string;
  source: LanguageSource;
  /** The start-up choice is complete. */
  ready: boolean;
  /** Whether the built-in dictionaries are in: before that `t` has no texts, only keys. */
  texts: TextsStatus;
  t(key: string, params?: TranslationParams): string;
  setLang(code: string): void;
  langs: readonly LanguageOption[];
}

/** The picker's languages given the dictionaries loaded so far. */
function pickerLanguages(dictionaries: DictionarySet): LanguageOption[] {
  return pickerOrder(offeredLanguages(BUILT_IN_CODES, PACK_LANGUAGES, loadedLanguages(dictionaries)));
}

function contextValue(
  state: Pick<LanguageState, "lang" | "source" | "ready" | "texts" | "setLang">,
  dictionaries: () => DictionarySet,
  langs: readonly LanguageOption[],
): LanguageContextValue {
  return {
    lang: state.lang,
    source: state.source,
    ready: state.ready,
    texts: state.texts,
    t: (key: string, params?: TranslationParams) => translate(dictionaries(), state.lang, key, params),
    setLang: (code: string) => void state.setLang(code),
    langs,
  };
}

// Outside a provider (isolated screen tests) texts come in Turkish from the built-in dictionaries, once
// something has loaded them.
const LanguageContext = createContext<LanguageContextValue>(
  contextValue(
    { lang: DEFAULT_LANGUAGE, source: "default", ready: false, texts: "loaded", setLang: async () => {} },
    () => loadedBuiltInDictionaries() ?? NO_DICTIONARIES,
    pickerLanguages(NO_DICTIONARIES),
  ),
);

export function LanguageProvider({
  children,
  environment,
}: {
  children?: ComponentChildren;
  /** Tests supply their own; the page uses local storage, the browser and the service. */
  environment?: LanguageEnvironment;
}) {
  const [store] = useState<StoreApi<LanguageState>>(() =>
    createLanguageStore(environment ?? pageLanguageEnvironment()),
  );
  useEffect(() => {
    void store.getState().start();
    return () => store.getState().dispose();
  }, [store]);
  const lang = useStore(store, (s) => s.lang);
  const source = useStore(store, (s) => s.source);
  const ready = useStore(store, (s) => s.ready);
  const texts = useStore(store, (s) => s.texts);
  const dictionaries = useStore(store, (s) => s.dictionaries);
  const value = useMemo(
    () =>
      contextValue(
        { lang, source, ready, texts, setLang: store.getState().setLang },
        () => dictionaries,
        pickerLanguages(dictionaries),
      ),
    [lang, source, ready, texts, dictionaries, store],
  );
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

/** The language context of the nearest provider. */
export function useLanguage(): LanguageContextValue {
  return useContext(LanguageContext);
}
