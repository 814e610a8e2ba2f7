import { ApiError } from "../api/errors";
import { apiRequest } from "../api/request";
import { withDevCodeOnlyInDevelopment } from "./devCode";
import { deviceIdentityFields } from "./deviceIdentity";
import { identityProviderCall, providerError } from "./identityProvider";
import { type Session, type SignInReply, sessionFromSignIn, storeSession } from "./sessionRecord";

export interface PhoneConfig {
  ok?: boolean;
  site_key?: string;
  provider?: string;
  voice_supported?: boolean;
}

export type PhoneChannel = "sms" | "call";

export function fetchPhoneConfig(signal?: AbortSignal): Promise<PhoneConfig> {
  return apiRequest<PhoneConfig>("/v1/auth/phone/recaptcha", signal ? { signal } : {});
}

/** Asks the service to send its own code; `phone` in the reply is the number as the service wrote it. */
export async function sendPhoneCode(
  phone: string,
  channel: PhoneChannel = "sms",
  recaptchaToken = "",
): Promise<{ phone: string; dev_code?: string }> {
  const reply = await apiRequest<{ phone: string; dev_code?: string }>("/v1/auth/phone/send", {
    method: "POST",
    body: JSON.stringify({ phone, channel, ...(recaptchaToken ? { recaptcha_token: recaptchaToken } : {}) }),
  });
  return withDevCodeOnlyInDevelopment(reply);
}

/** Has the identity provider send its code; returns the provider's session info for the exchange. */
export async function sendIdentityCode(phone: string, recaptchaToken: string): Promise<string> {
  const reply = await identityProviderCall("sendVerificationCode", {
    phoneNumber: normalisePhone(phone),
    recaptchaToken,
  });
  if (typeof reply.sessionInfo !== "string" || !reply.sessionInfo) throw providerError(502, undefined);
  return reply.sessionInfo;
}

/**
 * An international number from what the user typed: digits with a leading "+" only; "00" means "+";
 * a national Turkish number (10 digits, or 11 with a leading 0) gets "+90".
 */
export function normalisePhone(text: string): string {
  let result = "";
  for (const char of text) {
    if (char >= "0" && char <= "9") result += char;
    else if (char === "+" && !/\d/.test(result) && !result.includes("+")) result += char;
  }
  if (result.startsWith("00")) result = `+${result.slice(2)}`;
  if (!result.includes("+") && result.length >= 10) {
    if (result.length === 11 && result.startsWith("0")) return `+90${result.slice(1)}`;
    if (result.length === 10) return `+90${result}`;
    return `+${result}`;
  }
  return result;
}

interface PendingPhoneSignIn {
  phone: string;
  idToken: string;
  token: string;
}

// Survives between a verify attempt that met the registration lock and the retry with the PIN, so the
// retry needs no new SMS code and never spends the provider's code twice.
let pending: PendingPhoneSignIn | undefined;

/** Forgets the pending phone sign-in (a new page life starts without one). */
export function forgetPendingPhoneSignIn(): void {
  pending = undefined;
}

async function exchangeProviderCode(sessionInfo: string, code: string): Promise<string> {
  const reply = await identityProviderCall("signInWithPhoneNumber", { sessionInfo, code: code.trim() });
  return typeof reply.idToken === "string" ? reply.idToken : "";
}

/** Signs in with a phone code: the service's own code, or the provider's when `sessionInfo` is given. */
export async function phoneSignIn(
  phone: string,
  code: string,
  displayName = "",
  sessionInfo = "",
  pin = "",
): Promise<Session> {
  const reused = pending && pending.phone === phone && pin ? pending : undefined;
  const pinPart = pin ? { reglock_pin: pin } : {};
  try {
    const identity = await deviceIdentityFields();
    let reply: SignInReply;
    if (sessionInfo) {
      const idToken = reused?.idToken || (await exchangeProviderCode(sessionInfo, code)) || "";
      pending = { phone, idToken, token: "" };
      reply = await apiRequest<SignInReply>("/v1/auth/phone/firebase", {
        method: "POST",
        body: JSON.stringify({ id_token: idToken, ...pinPart, ...identity }),
      });
    } else {
      reply = await apiRequest<SignInReply>("/v1/auth/phone/verify", {
        method: "POST",
        body: JSON.stringify({
          phone,
          code,
          display_name: displayName,
          ...pinPart,
          ...(reused?.token ? { reglock_token: reused.token } : {}),
          ...identity,
        }),
      });
    }
    pending = undefined;
    const session = sessionFromSignIn(reply);
    storeSession(session);
    return session;
  } catch (error) {
    const code = error instanceof ApiError ? error.code : undefined;
    if (code === "reglock") {
      pending = {
        phone,
        idToken: pending?.phone === phone ? pending.idToken : "",
        token: (error as ApiError).reglockToken ?? reused?.token ?? "",
      };
    } else if (code !== "reglock_wrong") {
      pending = undefined;
    }
    throw error;
  }
}
