// The loaded dictionaries: the built-in ones (which may still be on their way), then the language-pack file,
// fetched at most once per page life after success; concurrent callers share the request and a failure lets
// a later call try again. The dictionaries loaded so far stay in either case.
import { BUILT_IN_CODES } from "./builtInLoading";
import { type Dictionary, type DictionarySet, hasDictionary, NO_DICTIONARIES } from "./translate";

export type FetchPacks = () => Promise<Response>;

export interface LanguagePacks {
  /** The dictionaries loaded so far: none before the first built-in one, then those, then what the packs added. */
  current(): DictionarySet;
  /** Settles when the first built-in dictionary is in; rejects when it could not be loaded. */
  builtIn(): Promise<DictionarySet>;
  /** Whether everything showing `code` needs is loaded. */
  has(code: string): boolean;
  /**
   * Loads what showing `code` needs: a built-in language's own dictionary (its newest texts are there
   * only), any other language's pack; without a code, the packs. Each at most once.
   */
  load(code?: string): Promise<DictionarySet>;
}

/** Loads one more built-in language; resolves with every built-in dictionary loaded so far. */
export type LoadBuiltIn = (code: string) => Promise<DictionarySet>;

export class PackLoadError extends Error {}

function isDictionary(value: unknown): value is Dictionary {
  return (
    typeof value === "object" &&
    value !== null &&
    !Array.isArray(value) &&
    Object.values(value).every((text) => typeof text === "string")
  );
}

/** The packs in a reply, or an error when the reply is not a usable pack file. */
export async function readPacks(response: Response): Promise<Record<string, Dictionary>> {
  if (!response.ok) throw new PackLoadError(`language packs: HTTP ${response.status}`);
  const body: unknown = await response.json();
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw new PackLoadError("language packs: not an object");
  }
  const packs = Object.entries(body).filter((entry): entry is [string, Dictionary] => isDictionary(entry[1]));
  const codes = packs.map(([code]) => code);
  if (!codes.includes("en") || !codes.includes("tr") || codes.length <= 2) {
    throw new PackLoadError("language packs: incomplete");
  }
  return Object.fromEntries(packs);
}

export function createLanguagePacks(
  builtIn: DictionarySet | Promise<DictionarySet>,
  fetchPacks: FetchPacks,
  loadBuiltIn?: LoadBuiltIn,
): LanguagePacks {
  let builtInSet = builtIn instanceof Promise ? NO_DICTIONARIES : builtIn;
  let packs: Record<string, Dictionary> | undefined;
  let dictionaries = builtInSet;
  // The packs replace the built-in base texts; the built-in overlays stay.
  const update = (set: DictionarySet) => {
    builtInSet = set;
    dictionaries = packs ? { ...set, base: { ...set.base, ...packs } } : set;
    return dictionaries;
  };
  const builtInArrived = Promise.resolve(builtIn).then(update);
  // The failure belongs to whoever asks for it; it must not also surface as an unhandled rejection.
  builtInArrived.catch(() => {});
  let inFlight: Promise<DictionarySet> | undefined;

  const fetchAndMerge = async (): Promise<DictionarySet> => {
    // The packs merge only once the built-in texts are in, so those never replace the packs' newer ones.
    const [fetched] = await Promise.all([fetchPacks().then(readPacks), builtInArrived]);
    packs = fetched;
    return update(builtInSet);
  };

  const loadPacks = () => {
    if (packs) return Promise.resolve(dictionaries);
    inFlight ??= fetchAndMerge().catch((error: unknown) => {
      inFlight = undefined;
      throw error;
    });
    return inFlight;
  };

  const ownBuiltIn = (code: string) => loadBuiltIn !== undefined && BUILT_IN_CODES.includes(code);
  const has = (code: string) =>
    ownBuiltIn(code) ? Object.hasOwn(builtInSet.overlay, code) : hasDictionary(dictionaries, code);

  return {
    current: () => dictionaries,
    builtIn: () => builtInArrived,
    has,
    load(code) {
      if (code !== undefined && has(code)) return Promise.resolve(dictionaries);
      if (code !== undefined && loadBuiltIn && ownBuiltIn(code)) {
        return builtInArrived.then(() => loadBuiltIn(code)).then(update);
      }
      return loadPacks();
    },
  };
}

/** Inside the desktop host the packs sit beside the page; in a browser at the origin's root. */
export function packsUrl(desktop: boolean, page: { baseURI: string; origin: string }): string {
  return desktop ? new URL("i18n/packs.json", page.baseURI).href : `${page.origin}/i18n/packs.json`;
}
