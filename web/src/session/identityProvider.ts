import { ApiError } from "../api/errors";
import { parseReplyText } from "../api/request";
import { identityProviderBase, identityProviderKey } from "../config";
import type { TranslationParams } from "../i18n/translate";

/** A failure of the identity provider: its code, and the key of the text the user reads. */
export class ProviderError extends ApiError {
  readonly textKey: string;
  readonly textParams: TranslationParams | undefined;

  constructor(status: number, code: string, textKey: string, textParams?: TranslationParams) {
    super(textKey, status, code);
    this.textKey = textKey;
    this.textParams = textParams;
  }
}

const PROVIDER_TEXT_KEYS: ReadonlyArray<readonly [(code: string) => boolean, string]> = [
  [(code) => code.includes("TOO_MANY"), "provider.tooMany"],
  [(code) => code.includes("CAPTCHA"), "provider.captcha"],
  [(code) => code.includes("INVALID_PHONE"), "provider.invalidPhone"],
  [
    (code) =>
      ["INVALID_CODE", "INVALID_VERIFICATION", "SESSION_EXPIRED", "CODE_EXPIRED"].some((part) =>
        code.includes(part),
      ),
    "provider.invalidCode",
  ],
  [(code) => code === "OPERATION_NOT_ALLOWED", "provider.notAllowed"],
];

/** The provider's failure as the user reads it: its code is the leading capitals and "_" of its message. */
export function providerError(status: number, message: string | undefined): ProviderError {
  const code = /^[A-Z_]+/.exec(message ?? "")?.[0] || `HTTP_${status}`;
  const key = PROVIDER_TEXT_KEYS.find(([matches]) => matches(code))?.[1];
  return key
    ? new ProviderError(status, code, key)
    : new ProviderError(status, code, "provider.sendFailed", { code });
}

function providerMessage(body: Record<string, unknown>): string | undefined {
  const error = body.error;
  if (typeof error !== "object" || error === null) return undefined;
  const message = (error as { message?: unknown }).message;
  return typeof message === "string" ? message : undefined;
}

/** One REST call of the identity provider ("accounts:<method>"), failures mapped to the user's texts. */
export async function identityProviderCall(
  method: string,
  body: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  const url = `${identityProviderBase}/accounts:${method}?key=${encodeURIComponent(identityProviderKey)}`;
  let response: Response;
  let text: string;
  try {
    response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    text = await response.text();
  } catch {
    throw new ProviderError(0, "network_error", "provider.unreachable");
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (!response.ok || typeof parsed !== "object" || parsed === null) {
    throw providerError(response.status, providerMessage(parseReplyText(text)));
  }
  return parsed as Record<string, unknown>;
}
