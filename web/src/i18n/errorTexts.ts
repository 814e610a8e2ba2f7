import { friendlyErrorText } from "../api/errors";
import { textKeyOf } from "./keyedError";
import type { TranslationParams } from "./translate";

export type Translate = (key: string, params?: TranslationParams) => string;

/** Service error codes whose text the client carries itself, so the user reads it in their own language. */
export const KNOWN_ERROR_CODES = [
  "code_expired",
  "credentials_set",
  "email_taken",
  "invalid_code",
  "invalid_credentials",
  "invalid_email",
  "invalid_id_token",
  "invalid_name",
  "invalid_password",
  "invalid_phone",
  "link_expired",
  "network_error",
  "rate_limited",
  "reglock",
  "reglock_wrong",
  "too_many_attempts",
  "totp_invalid",
  "totp_required",
  "username_taken",
] as const;

const KNOWN = new Set<string>(KNOWN_ERROR_CODES);

function field(error: unknown, name: string): unknown {
  return typeof error === "object" && error !== null ? (error as Record<string, unknown>)[name] : undefined;
}

/** The dictionary key of an error's text when its code is one the client knows; else undefined. */
export function errorKeyOf(error: unknown): string | undefined {
  const code = field(error, "code");
  return typeof code === "string" && KNOWN.has(code) ? `error.${code}` : undefined;
}

/**
 * The text shown for a failed request: the text a lower layer keyed, else the client's own text for a known
 * code (with the wait the service asked for), else the error's message, else the fallback key's text.
 */
export function errorText(error: unknown, t: Translate, fallbackKey: string): string {
  const keyed = textKeyOf(error);
  if (keyed) return t(keyed.key, keyed.params);
  const key = errorKeyOf(error);
  if (!key) return friendlyErrorText(error, t(fallbackKey));
  const retryAfter = field(error, "retryAfter");
  const text = t(key);
  return typeof retryAfter === "number" && retryAfter > 0
    ? `${text} ${t("error.waitSeconds", { seconds: retryAfter })}`
    : text;
}
