import type { TranslationParams } from "./translate";

/**
 * A failure raised below the screens, which cannot translate: it carries the dictionary key of its text,
 * and the screen that shows it looks the key up in the user's language.
 */
export class KeyedError extends Error {
  override readonly name = "KeyedError";
  readonly textKey: string;
  readonly textParams: TranslationParams | undefined;

  constructor(textKey: string, textParams?: TranslationParams) {
    super(textKey);
    this.textKey = textKey;
    this.textParams = textParams;
  }
}

/** The key and parameters of an error's own text, when it carries one (any error with a `textKey`). */
export function textKeyOf(error: unknown): { key: string; params?: TranslationParams } | undefined {
  if (typeof error !== "object" || error === null) return undefined;
  const { textKey, textParams } = error as { textKey?: unknown; textParams?: TranslationParams };
  return typeof textKey === "string" && textKey ? { key: textKey, params: textParams } : undefined;
}
