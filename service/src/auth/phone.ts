import { createHash, randomBytes } from "node:crypto";
import { createUser, findUserByPhone, type UserRow } from "../accounts";
import { HttpError, type Reply } from "../http";
import { type Body, bodyOf, textOf } from "../requestBody";
import { isUniqueViolation } from "./accountFields";
import { type AuthContext, clientAddress, nowSeconds } from "./context";
import { type DeviceFields, readDeviceFields, signInDevice } from "./deviceSignIn";
import { verifyIdToken } from "./idToken";
import { consumeCode, devCodeField, issueCode, numericCode } from "./oneTimeCodes";
import { normalisePhoneNumber } from "./phoneNumbers";
import { regLockRefusal, regLockTokenValid } from "./regLock";

export const PHONE_CODE_SECONDS = 5 * 60;
/** A phone-created account has this long to choose a user name and password. */
export const CREDENTIALS_GRACE_DAYS = 90;
const DEFAULT_DISPLAY_NAME = "Zelk";

export const INVALID_PHONE_TEXT = "Geçerli bir telefon numarası gir (örnek +905xxxxxxxxx).";
const INVALID_ID_TOKEN_TEXT = "Telefon doğrulaması geçersiz veya süresi doldu. Yeniden kod iste.";

function requirePhone(text: string): string {
  const phone = normalisePhoneNumber(text);
  if (!phone) throw new HttpError(400, INVALID_PHONE_TEXT, "invalid_phone");
  return phone;
}

/** The account of a proven phone number, created on first sign-in without user name and password. */
function accountOfPhone(ctx: AuthContext, phone: string, displayName: string): UserRow {
  const existing = findUserByPhone(ctx.db, phone);
  if (existing) return existing;
  const until = new Date(ctx.clock.now() + CREDENTIALS_GRACE_DAYS * 86_400_000).toISOString();
  for (;;) {
    try {
      const user = createUser(ctx.db, {
        username: `p_${randomBytes(6).toString("hex")}`,
        display_name: displayName.slice(0, 64) || DEFAULT_DISPLAY_NAME,
        phone,
      });
      ctx.db.prepare("UPDATE users SET credentials_until = ? WHERE id = ?").run(until, user.id);
      return { ...user, credentials_until: until };
    } catch (error) {
      if (!isUniqueViolation(error)) throw error;
      const raced = findUserByPhone(ctx.db, phone);
      if (raced) return raced;
    }
  }
}

/** What a phone sign-in carries besides the proof; read whole before any code is spent. */
interface PhoneSignInFields {
  device: DeviceFields;
  displayName: string;
  regLockPin: string;
}

function readPhoneSignInFields(body: Body): PhoneSignInFields {
  return {
    device: readDeviceFields(body),
    displayName: textOf(body, "display_name", { max: 200 }),
    regLockPin: textOf(body, "reglock_pin", { max: 128, trim: false }),
  };
}

/** The registration lock and then the sign-in, once the phone number is proven. */
async function signInProvenPhone(
  ctx: AuthContext,
  phone: string,
  fields: PhoneSignInFields,
  regLockToken: string,
): Promise<Reply> {
  const user = accountOfPhone(ctx, phone, fields.displayName);
  const refusal = await regLockRefusal(ctx, user, fields.regLockPin, regLockToken);
  if (refusal) return refusal;
  return { body: signInDevice(ctx, user, fields.device) };
}

/** Phone sign-in: the configuration, the service's own codes, and the identity provider's id tokens. */
export function registerPhoneSignIn(ctx: AuthContext): void {
  const { db, router, limits } = ctx;

  router.add("GET", "/v1/auth/phone/recaptcha", () => ({
    body: {
      ok: true,
      site_key: ctx.phone.siteKey,
      provider: ctx.phone.provider,
      voice_supported: ctx.phone.provider !== "firebase",
    },
  }));

  router.add("POST", "/v1/auth/phone/send", async (req) => {
    const body = await bodyOf(req);
    const phone = requirePhone(textOf(body, "phone", { max: 64 }));
    const channel = textOf(body, "channel", { max: 8 }) || "sms";
    if (channel !== "sms" && channel !== "call") throw new HttpError(400, "Geçersiz kanal", "bad_request");
    limits.codesPerClient(clientAddress(req));
    limits.codePerTarget(`phone:${phone}`);
    limits.codesPerTargetHourly(`phone:${phone}`);
    const code = issueCode(ctx, "phone", phone, numericCode(6), PHONE_CODE_SECONDS);
    return { body: { phone, ...devCodeField(ctx, code) } };
  });

  router.add("POST", "/v1/auth/phone/verify", async (req) => {
    const body = await bodyOf(req);
    const phone = requirePhone(textOf(body, "phone", { max: 64 }));
    const regLockToken = textOf(body, "reglock_token", { max: 128 });
    const code = textOf(body, "code", { max: 16 });
    const fields = readPhoneSignInFields(body);
    // After "reglock" the code is already spent; the token issued then proves it on the retry.
    const existing = findUserByPhone(db, phone);
    if (!existing || !regLockTokenValid(ctx, regLockToken, existing.id))
      consumeCode(ctx, "phone", phone, code);
    return signInProvenPhone(ctx, phone, fields, regLockToken);
  });

  // An id token may be presented again after a registration-lock refusal (the client keeps it for the
  // PIN retry), but once it has signed a device in it is spent.
  const spentIdTokens = new Map<string, number>();
  router.add("POST", "/v1/auth/phone/firebase", async (req) => {
    const body = await bodyOf(req);
    const fields = readPhoneSignInFields(body);
    const idToken = textOf(body, "id_token", { max: 8192 });
    const now = nowSeconds(ctx);
    const claims = verifyIdToken(
      idToken,
      ctx.idTokenKeys,
      ctx.settings.identityProviderProject ?? "zelk-local",
      now,
    );
    const phone = claims ? normalisePhoneNumber(claims.phone_number) : undefined;
    const spentKey = createHash("sha256").update(idToken).digest("hex");
    if (!claims || !phone || phone !== claims.phone_number || spentIdTokens.has(spentKey))
      throw new HttpError(401, INVALID_ID_TOKEN_TEXT, "invalid_id_token");
    const reply = await signInProvenPhone(ctx, phone, fields, "");
    if (reply?.status === undefined) {
      for (const [key, expiry] of spentIdTokens) if (expiry <= now) spentIdTokens.delete(key);
      spentIdTokens.set(spentKey, claims.exp);
    }
    return reply;
  });
}
