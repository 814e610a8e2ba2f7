import { HttpError, type Request } from "./http";

export type Body = Record<string, unknown>;

export const badRequest = (message = "Geçersiz istek") => new HttpError(400, message, "bad_request");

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
