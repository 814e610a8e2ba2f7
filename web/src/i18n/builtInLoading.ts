// The built-in dictionaries travel in a chunk of their own, so the entry script stays small; the entry
// asks for it before the first render and every later caller shares that one request.
import type { DictionarySet } from "./translate";

/** Runs `load`, and once more when the first attempt fails. */
export async function retryOnce<T>(load: () => Promise<T>): Promise<T> {
  try {
    return await load();
  } catch {
    return load();
  }
}

let request: Promise<DictionarySet> | undefined;
let loaded: DictionarySet | undefined;

/** The English and Turkish dictionaries, loaded once per page life (one retry, then the failure stays). */
export function loadBuiltInDictionaries(): Promise<DictionarySet> {
  request ??= retryOnce(() => import("./builtInDictionaries")).then((module) => {
    loaded = module.BUILT_IN_DICTIONARIES;
    return loaded;
  });
  return request;
}

/** The built-in dictionaries when they have arrived, else undefined. */
export function loadedBuiltInDictionaries(): DictionarySet | undefined {
  return loaded;
}
