// The built-in dictionaries travel in a chunk per language, so the entry script stays small and a page
// downloads only the language it shows; the entry asks for that one before the first render and every
// later caller shares the request.
import type { Dictionary, DictionarySet } from "./translate";

export const BUILT_IN_CODES: readonly string[] = ["en", "tr"];

type BuiltIn = { BUILT_IN: { base: Dictionary; overlay: Dictionary } };

const CHUNKS: Record<string, () => Promise<BuiltIn>> = {
  en: () => import("./dictionaries/en"),
  tr: () => import("./dictionaries/tr"),
};

/** The built-in language a page in `lang` needs first: its own, else English, every language's fallback. */
export function builtInFor(lang: string): string {
  return BUILT_IN_CODES.includes(lang) ? lang : "en";
}

/** Runs `load`, and once more when the first attempt fails. */
export async function retryOnce<T>(load: () => Promise<T>): Promise<T> {
  try {
    return await load();
  } catch {
    return load();
  }
}

const requests = new Map<string, Promise<DictionarySet>>();
let loaded: DictionarySet | undefined;

/**
 * The built-in dictionary `lang` needs, loaded once per page life (one retry, then the failure stays);
 * resolves with every built-in dictionary loaded so far.
 */
export function loadBuiltInDictionaries(lang: string): Promise<DictionarySet> {
  const code = builtInFor(lang);
  let request = requests.get(code);
  if (!request) {
    request = retryOnce(CHUNKS[code] as () => Promise<BuiltIn>).then(({ BUILT_IN }) => {
      loaded = {
        base: { ...loaded?.base, [code]: BUILT_IN.base },
        overlay: { ...loaded?.overlay, [code]: BUILT_IN.overlay },
      };
      return loaded;
    });
    requests.set(code, request);
  }
  return request.then(() => loaded as DictionarySet);
}

/** The built-in dictionaries that have arrived, else undefined. */
export function loadedBuiltInDictionaries(): DictionarySet | undefined {
  return loaded;
}
