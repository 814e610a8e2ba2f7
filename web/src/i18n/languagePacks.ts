// The loaded dictionaries: the built-in ones (which may still be on their way), then the language-pack file,
// fetched at most once per page life after success; concurrent callers share the request and a failure lets
// a later call try again. The dictionaries loaded so far stay in either case.
import { type Dictionary, type DictionarySet, loadedLanguages, NO_DICTIONARIES } from "./translate";

export type FetchPacks = () => Promise<Response>;

export interface LanguagePacks {
  /** The dictionaries loaded so far: none before the built-in ones, then those, then what the packs added. */
  current(): DictionarySet;
  /** Settles when the built-in dictionaries are in; rejects when they could not be loaded. */
  builtIn(): Promise<DictionarySet>;
  /** Loads the packs unless more than the two built-in languages are already there. */
  load(): Promise<DictionarySet>;
}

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
): LanguagePacks {
  let dictionaries = builtIn instanceof Promise ? NO_DICTIONARIES : builtIn;
  const builtInArrived = Promise.resolve(builtIn).then((set) => {
    dictionaries = set;
    return set;
  });
  // The failure belongs to whoever asks for it; it must not also surface as an unhandled rejection.
  builtInArrived.catch(() => {});
  let inFlight: Promise<DictionarySet> | undefined;

  const fetchAndMerge = async (): Promise<DictionarySet> => {
    // The packs replace the built-in base texts, so they merge only once those are in.
    const [packs] = await Promise.all([fetchPacks().then(readPacks), builtInArrived]);
    dictionaries = { ...dictionaries, base: { ...dictionaries.base, ...packs } };
    return dictionaries;
  };

  return {
    current: () => dictionaries,
    builtIn: () => builtInArrived,
    load() {
      if (loadedLanguages(dictionaries).length > 2) return Promise.resolve(dictionaries);
      inFlight ??= fetchAndMerge().catch((error: unknown) => {
        inFlight = undefined;
        throw error;
      });
      return inFlight;
    },
  };
}

/** Inside the desktop host the packs sit beside the page; in a browser at the origin's root. */
export function packsUrl(desktop: boolean, page: { baseURI: string; origin: string }): string {
  return desktop ? new URL("i18n/packs.json", page.baseURI).href : `${page.origin}/i18n/packs.json`;
}
