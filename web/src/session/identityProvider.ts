import { ApiError } from "../api/errors";
import { parseReplyText } from "../api/request";
import { identityProviderBase, identityProviderKey } from "../config";

export const PROVIDER_UNREACHABLE_TEXT = "Google'a ulaşılamıyor. Bağlantını kontrol edip tekrar dene.";

const PROVIDER_TEXTS: ReadonlyArray<readonly [(code: string) => boolean, string]> = [
  [(code) => code.includes("TOO_MANY"), "Çok fazla SMS denemesi. Biraz sonra tekrar dene."],
  [(code) => code.includes("CAPTCHA"), "Google doğrulaması başarısız. Kutuyu yeniden işaretle."],
  [(code) => code.includes("INVALID_PHONE"), "Geçerli bir telefon numarası gir (örnek +905xxxxxxxxx)."],
  [
    (code) =>
      ["INVALID_CODE", "INVALID_VERIFICATION", "SESSION_EXPIRED", "CODE_EXPIRED"].some((part) =>
        code.includes(part),
      ),
    "Kod yanlış veya süresi doldu.",
  ],
  [(code) => code === "OPERATION_NOT_ALLOWED", "Bu ülkeye SMS gönderimi kapalı."],
];

/** The provider's failure as the user reads it: its code is the leading capitals and "_" of its message. */
export function providerError(status: number, message: string | undefined): ApiError {
  const code = /^[A-Z_]+/.exec(message ?? "")?.[0] || `HTTP_${status}`;
  const text =
    PROVIDER_TEXTS.find(([matches]) => matches(code))?.[1] ??
    `SMS gönderilemedi (${code}). Biraz sonra tekrar dene.`;
  return new ApiError(text, status, code);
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
    throw new ApiError(PROVIDER_UNREACHABLE_TEXT, 0, "network_error");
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
