// Which language the client starts in: pure choices over what storage, the browser and the service say.
import { DEFAULT_LANGUAGE, resolveTag } from "./languages";

export type LanguageSource = "saved" | "browser" | "ip" | "default";

export interface LanguageChoice {
  lang: string;
  source: LanguageSource;
}

/** Before the first render: the stored choice, else the first browser language that resolves, else Turkish. */
export function initialLanguage(
  stored: string | null,
  browser: readonly string[],
  supported: readonly string[],
): string {
  return resolveTag(stored, supported) ?? firstResolving(browser, supported) ?? DEFAULT_LANGUAGE;
}

function firstResolving(tags: readonly string[], available: readonly string[]): string | undefined {
  for (const tag of tags) {
    const code = resolveTag(tag, available);
    if (code) return code;
  }
  return undefined;
}

/** "tr" when offered, else "en", else the first code, else "en". */
export function fallbackLanguage(available: readonly string[]): string {
  if (available.includes(DEFAULT_LANGUAGE)) return DEFAULT_LANGUAGE;
  if (available.includes("en")) return "en";
  return available[0] ?? "en";
}

export interface StartupInputs {
  stored: string | null;
  browser: readonly string[];
  supported: readonly string[];
  /** The service's guess; undefined when it failed or gave nothing. */
  guessLanguage(): Promise<string | undefined>;
}

/** Stored choice, browser languages, the service's guess, then the default; the guess is asked only if needed. */
export async function chooseStartupLanguage(inputs: StartupInputs): Promise<LanguageChoice> {
  const saved = resolveTag(inputs.stored, inputs.supported);
  if (saved) return { lang: saved, source: "saved" };
  const browser = firstResolving(inputs.browser, inputs.supported);
  if (browser) return { lang: browser, source: "browser" };
  const guessed = resolveTag(await inputs.guessLanguage().catch(() => undefined), inputs.supported);
  if (guessed) return { lang: guessed, source: "ip" };
  return { lang: fallbackLanguage(inputs.supported), source: "default" };
}

/** The chosen language among the loaded dictionaries, else Turkish ("en" when even that is missing). */
export function settleLanguage(chosen: string, loaded: readonly string[]): string {
  return resolveTag(chosen, loaded) ?? (loaded.includes(DEFAULT_LANGUAGE) ? DEFAULT_LANGUAGE : "en");
}
