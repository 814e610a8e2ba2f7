// U+0000–U+0008, U+000B–U+001F, U+007F–U+009F, the bidirectional embeddings and isolates, lone surrogates.
// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what it refuses
const FORBIDDEN = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069]|\p{Cs}/u;

/** A note or reason as it is sent: CR LF read as LF, then trimmed. */
export function normaliseNote(text: string): string {
  return text.replace(/\r\n/g, "\n").trim();
}

/** Length in Unicode code points, the way the service counts. */
export function codePoints(text: string): number {
  return [...text].length;
}

/** True when the normalised text has 1 to 2000 code points and no control or direction characters. */
export function isAcceptableNote(text: string, min = 1, max = 2000): boolean {
  const normal = normaliseNote(text);
  const length = codePoints(normal);
  return length >= min && length <= max && !FORBIDDEN.test(normal);
}

/** A restriction or level change names its reason in 3 to 500 code points. */
export function isAcceptableReason(text: string): boolean {
  return isAcceptableNote(text, 3, 500);
}

/** A service time is fresh when it parses and lies at most 30 s ahead of `now` and at most 90 s behind it. */
export function isFresh(time: string | undefined | null, now: number): boolean {
  if (!time) return false;
  const at = Date.parse(time);
  if (Number.isNaN(at)) return false;
  return at - now <= 30_000 && now - at <= 90_000;
}

/** The account searched for: one leading "@" dropped, trimmed. */
export function lookupQuery(text: string): string {
  return text.trim().replace(/^@/, "").trim();
}

/** Local date and time of a service time, "—" when missing or unreadable. */
export function localTime(time: string | undefined | null, lang: string): string {
  if (!time) return "—";
  const at = new Date(time);
  if (Number.isNaN(at.getTime())) return "—";
  try {
    return at.toLocaleString(lang);
  } catch {
    return at.toLocaleString();
  }
}
