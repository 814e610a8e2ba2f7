import { HttpError } from "../http";

// U+0000–U+0008, U+000B–U+001F, U+007F–U+009F, the bidirectional embeddings and isolates, lone surrogates.
// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what it refuses
const FORBIDDEN = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069]|\p{Cs}/u;

/** A note or reason as it is stored: CR LF read as LF, then trimmed. */
export function normalisedNote(text: string): string {
  return text.replace(/\r\n/g, "\n").trim();
}

/** The normalised text when it has `min` to `max` code points and no control characters; else a 400. */
export function acceptableNote(value: unknown, code: string, min = 1, max = 2000): string {
  if (typeof value !== "string") throw new HttpError(400, "Not geçersiz", code);
  const text = normalisedNote(value);
  const length = [...text].length;
  if (length < min || length > max || FORBIDDEN.test(text)) throw new HttpError(400, "Not geçersiz", code);
  return text;
}
