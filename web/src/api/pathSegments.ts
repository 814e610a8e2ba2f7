import { ApiError } from "./errors";

export const INVALID_ID_TEXT = "Geçersiz kimlik; istek gönderilmedi";

// Characters that would end the segment, start a query or fragment, smuggle an encoded separator, or (the
// backslash) be read as "/" by the URL parser.
const UNSAFE_IN_ID = /[/?#%\\]|\.\./;

function refuse(): never {
  throw new ApiError(INVALID_ID_TEXT, 0, "invalid_id");
}

/** Whether a segment would be read as "." or ".." (also when percent-encoded) or vanish. */
function isDotOrEmpty(segment: string): boolean {
  return segment === "" || /^(\.|%2e){1,2}$/i.test(segment);
}

/** A service id inserted unchanged, refused when it could change the path. */
export function serviceId(value: string): string {
  if (typeof value !== "string" || isDotOrEmpty(value) || UNSAFE_IN_ID.test(value)) refuse();
  return value;
}

/** Free text as one percent-encoded path segment; a dot segment or an empty one is refused. */
export function encodedSegment(value: string): string {
  const encoded = encodeURIComponent(String(value));
  if (isDotOrEmpty(encoded)) refuse();
  return encoded;
}

/** Free text as a percent-encoded query value. */
export function encodedQuery(value: string | number): string {
  return encodeURIComponent(String(value));
}
