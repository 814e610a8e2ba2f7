import { HttpError, type Request } from "./http";

// Every request body passes here: JSON bodies through `parseJsonBody`, form texts through `utf8Text`.

export type Body = Record<string, unknown>;

export const badRequest = (message = "Geçersiz istek") => new HttpError(400, message, "bad_request");

export const invalidText = () =>
  new HttpError(400, "Metin geçersiz karakter içeriyor. Tekrar dene.", "invalid_text");

const strictUtf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

/** Bytes that must be UTF-8 text: anything else is refused, never stored altered. */
export function utf8Text(bytes: Uint8Array): string {
  let text: string;
  try {
    text = strictUtf8.decode(bytes);
  } catch {
    throw invalidText();
  }
  return checkedText(text);
}

/** In Unicode mode a surrogate pair reads as one code point, so only an unpaired half matches. */
const LONE_SURROGATE = /\p{Cs}/u;

/** A text the service may store: whole Unicode (no lone surrogate from a JSON escape) and no NUL. */
export function checkedText(text: string): string {
  if (LONE_SURROGATE.test(text) || text.includes("\0")) throw invalidText();
  return text;
}

/** Refuses any text (member names too) that the service may not store. */
export function checkTexts(value: unknown): void {
  if (typeof value === "string") checkedText(value);
  else if (Array.isArray(value)) for (const item of value) checkTexts(item);
  else if (value && typeof value === "object")
    for (const [key, item] of Object.entries(value)) {
      checkedText(key);
      checkTexts(item);
    }
}

/** A JSON request body: UTF-8, valid JSON, and every text in it (member names too) a storable text. */
export function parseJsonBody(bytes: Buffer): unknown {
  if (bytes.length === 0) return undefined;
  const text = utf8Text(bytes);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new HttpError(400, "Geçersiz istek gövdesi", "invalid_json");
  }
  checkTexts(value);
  return value;
}

/** The JSON object of a request; an empty body counts as an empty object. */
export async function bodyOf(req: Request): Promise<Body> {
  const body = await req.json();
  if (body === undefined) return {};
  if (!body || typeof body !== "object" || Array.isArray(body)) throw badRequest();
  return body as Body;
}

/** A text member, trimmed unless asked otherwise; absent or non-text members read as "". */
export function textOf(body: Body, name: string, { max = 256, trim = true } = {}): string {
  const value = body[name];
  if (value === undefined || value === null) return "";
  if (typeof value !== "string") throw badRequest();
  const text = trim ? value.trim() : value;
  if (text.length > max) throw badRequest();
  return text;
}
