import { createHash, randomBytes } from "node:crypto";
import type { Reply, Request } from "../http";
import { bodyOf } from "../requestBody";
import { type AuthContext, nowSeconds } from "./context";
import { issuerOf, newIdTokenKey, signIdToken } from "./idToken";
import { CODE_ATTEMPTS, numericCode } from "./oneTimeCodes";
import { isE164 } from "./phoneNumbers";

const SESSION_SECONDS = 5 * 60;
const ID_TOKEN_SECONDS = 60 * 60;
const SENDS_PER_NUMBER_HOURLY = 5;

interface PendingVerification {
  phone: string;
  code: string;
  expiresAt: number;
  attempts: number;
}

/** The provider's error body: its code is the leading capitals of the message, as clients read it. */
function providerError(message: string, status = 400): Reply {
  return {
    status,
    body: { error: { code: status, message, errors: [{ message, domain: "global", reason: "invalid" }] } },
    headers: { "Access-Control-Allow-Origin": "*" },
  };
}

const providerReply = (body: unknown): Reply => ({ body, headers: { "Access-Control-Allow-Origin": "*" } });

/**
 * A stand-in for the identity provider's two phone-sign-in calls, for runs where the provider cannot be
 * reached: it sends no SMS (tests read the code through a test control) and signs its id tokens with a key
 * of this service, which the phone exchange then accepts.
 */
export function registerIdentityProviderStandIn(ctx: AuthContext): {
  lastCode(phone: string): string | undefined;
} {
  const { router } = ctx;
  const project = ctx.settings.identityProviderProject ?? "zelk-local";
  const key = newIdTokenKey();
  ctx.idTokenKeys.set(key.kid, key.publicKey);
  const pending = new Map<string, PendingVerification>();
  const lastCodes = new Map<string, string>();
  const sendsByNumber = new Map<string, number[]>();

  const apiKeyMissing = (req: Request) => !req.url.searchParams.get("key");
  const dropExpired = (now: number) => {
    for (const [session, entry] of pending) if (entry.expiresAt <= now) pending.delete(session);
  };

  router.add("POST", "/idp/v1/accounts:sendVerificationCode", async (req) => {
    if (apiKeyMissing(req)) return providerError("API key not valid. Please pass a valid API key.");
    const body = await bodyOf(req);
    const phone = typeof body.phoneNumber === "string" ? body.phoneNumber : "";
    if (typeof body.recaptchaToken !== "string" || !body.recaptchaToken)
      return providerError("MISSING_RECAPTCHA_TOKEN");
    if (!isE164(phone)) return providerError("INVALID_PHONE_NUMBER : Invalid format.");
    const now = nowSeconds(ctx);
    const recent = (sendsByNumber.get(phone) ?? []).filter((time) => time > now - 3600);
    if (recent.length >= SENDS_PER_NUMBER_HOURLY) return providerError("TOO_MANY_ATTEMPTS_TRY_LATER");
    sendsByNumber.set(phone, [...recent, now]);
    dropExpired(now);
    const sessionInfo = randomBytes(48).toString("base64url");
    const code = numericCode(6);
    pending.set(sessionInfo, { phone, code, expiresAt: now + SESSION_SECONDS, attempts: 0 });
    lastCodes.set(phone, code);
    return providerReply({ sessionInfo });
  });

  router.add("POST", "/idp/v1/accounts:signInWithPhoneNumber", async (req) => {
    if (apiKeyMissing(req)) return providerError("API key not valid. Please pass a valid API key.");
    const body = await bodyOf(req);
    const sessionInfo = typeof body.sessionInfo === "string" ? body.sessionInfo : "";
    const code = typeof body.code === "string" ? body.code.trim() : "";
    if (!sessionInfo) return providerError("MISSING_SESSION_INFO");
    if (!code) return providerError("MISSING_CODE");
    const entry = pending.get(sessionInfo);
    const now = nowSeconds(ctx);
    if (!entry) return providerError("INVALID_SESSION_INFO");
    if (entry.expiresAt <= now) {
      pending.delete(sessionInfo);
      return providerError("SESSION_EXPIRED");
    }
    if (entry.code !== code) {
      entry.attempts += 1;
      if (entry.attempts >= CODE_ATTEMPTS) pending.delete(sessionInfo);
      return providerError("INVALID_CODE");
    }
    pending.delete(sessionInfo);
    const localId = createHash("sha256").update(`${project}:${entry.phone}`).digest("hex").slice(0, 28);
    const idToken = signIdToken(key, {
      iss: issuerOf(project),
      aud: project,
      sub: localId,
      user_id: localId,
      // Tells apart tokens issued in the same second (the signatures are deterministic).
      jti: randomBytes(16).toString("hex"),
      iat: now,
      exp: now + ID_TOKEN_SECONDS,
      auth_time: now,
      phone_number: entry.phone,
      firebase: { identities: { phone: [entry.phone] }, sign_in_provider: "phone" },
    });
    return providerReply({
      idToken,
      refreshToken: randomBytes(32).toString("base64url"),
      expiresIn: String(ID_TOKEN_SECONDS),
      localId,
      isNewUser: false,
      phoneNumber: entry.phone,
    });
  });

  return { lastCode: (phone) => lastCodes.get(phone) };
}
