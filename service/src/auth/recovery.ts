import { findUserByLogin } from "../accounts";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { requireEmail } from "./accountFields";
import { type AuthContext, clientAddress } from "./context";
import { consumeCode, devCodeField, hexCode, issueCode, WRONG_CODE_TEXT } from "./oneTimeCodes";
import { hashSecret, requireValidPassword } from "./passwords";
import { signOutDevice } from "./sessions";

export const RECOVERY_CODE_SECONDS = 30 * 60;

/** Password recovery by an e-mailed 32-hex-digit code; a reset signs out every device of the account. */
export function registerRecovery(ctx: AuthContext): void {
  const { db, router, limits } = ctx;

  // The reply is the same whether or not an account has the address, so it reveals no accounts.
  router.add("POST", "/v1/auth/password/recovery/send", async (req) => {
    const email = requireEmail(textOf(await bodyOf(req), "email", { max: 300 }));
    limits.codesPerClient(clientAddress(req));
    limits.codePerTarget(`recovery:${email}`);
    limits.codesPerTargetHourly(`recovery:${email}`);
    const user = findUserByLogin(db, email);
    if (!user) return { body: { ok: true } };
    const code = issueCode(ctx, "recovery", email, hexCode(16), RECOVERY_CODE_SECONDS);
    return { body: { ok: true, ...devCodeField(ctx, code) } };
  });

  router.add("POST", "/v1/auth/password/recovery/reset", async (req) => {
    const body = await bodyOf(req);
    const email = requireEmail(textOf(body, "email", { max: 300 }));
    const code = textOf(body, "code", { max: 64 }).toLowerCase();
    const password = textOf(body, "password", { max: 200, trim: false });
    requireValidPassword(password);
    const user = findUserByLogin(db, email);
    if (!user) throw new HttpError(400, WRONG_CODE_TEXT, "invalid_code");
    consumeCode(ctx, "recovery", email, code);
    const passwordHash = await hashSecret(password);
    const devices = db
      .prepare("SELECT id FROM devices WHERE user_id = ? AND revoked_at IS NULL")
      .all(user.id) as { id: string }[];
    db.transaction(() => {
      db.prepare("UPDATE users SET password_hash = ? WHERE id = ?").run(passwordHash, user.id);
      for (const device of devices) signOutDevice(db, device.id);
    })();
    return { body: { ok: true } };
  });
}
