import { createUser, findUserByLogin } from "../accounts";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import {
  EMAIL_TAKEN_TEXT,
  isUniqueViolation,
  requireDisplayName,
  requireEmail,
  requireUsername,
  USERNAME_TAKEN_TEXT,
} from "./accountFields";
import { type AuthContext, clientAddress } from "./context";
import { readDeviceFields, signInDevice } from "./deviceSignIn";
import { consumeCode, devCodeField, issueCode, numericCode } from "./oneTimeCodes";
import { hashSecret, requireValidPassword } from "./passwords";

export const EMAIL_CODE_SECONDS = 5 * 60;

/** E-mail codes (registration and completing an account) and registration with user name and password. */
export function registerEmailSignUp(ctx: AuthContext): void {
  const { db, router, limits } = ctx;

  router.add("POST", "/v1/auth/email/send", async (req) => {
    const email = requireEmail(textOf(await bodyOf(req), "email", { max: 300 }));
    limits.codesPerClient(clientAddress(req));
    limits.codePerTarget(`email:${email}`);
    limits.codesPerTargetHourly(`email:${email}`);
    const code = issueCode(ctx, "email", email, numericCode(5), EMAIL_CODE_SECONDS);
    return { body: { ok: true, ...devCodeField(ctx, code) } };
  });

  router.add("POST", "/v1/auth/register", async (req) => {
    const body = await bodyOf(req);
    limits.registrationsPerClient(clientAddress(req));
    const username = requireUsername(textOf(body, "username", { max: 64 }));
    const password = textOf(body, "password", { max: 200, trim: false });
    requireValidPassword(password);
    const email = requireEmail(textOf(body, "email", { max: 300 }));
    const displayName = requireDisplayName(textOf(body, "display_name", { max: 200 }), username);
    const device = readDeviceFields(body);
    const code = textOf(body, "email_code", { max: 16 });
    if (findUserByLogin(db, username)) throw new HttpError(409, USERNAME_TAKEN_TEXT, "username_taken");
    // Only the address's owner learns that it already has an account: the code is checked first.
    consumeCode(ctx, "email", email, code);
    if (findUserByLogin(db, email)) throw new HttpError(409, EMAIL_TAKEN_TEXT, "email_taken");
    const passwordHash = await hashSecret(password);
    try {
      const user = createUser(db, {
        username,
        email,
        display_name: displayName,
        password_hash: passwordHash,
      });
      return { body: signInDevice(ctx, user, device) };
    } catch (error) {
      if (isUniqueViolation(error)) throw new HttpError(409, USERNAME_TAKEN_TEXT, "username_taken");
      throw error;
    }
  });
}
