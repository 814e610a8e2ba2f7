import { createHash, randomBytes } from "node:crypto";
import { findUser, type UserRow } from "../accounts";
import { HttpError, type Request } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { type Caller, requireCaller } from "../tokens";
import { type AuthContext, nowSeconds } from "./context";
import { verifySecret } from "./passwords";

const STEP_UP_SECONDS = 5 * 60;

export const WRONG_PASSWORD_TEXT = "Şifre yanlış";
const STEP_UP_REQUIRED_TEXT = "Bu işlem için hesap şifreni doğrula";

const tokenHash = (token: string) => createHash("sha256").update(token).digest("hex");

async function requirePassword(ctx: AuthContext, user: UserRow, password: string): Promise<void> {
  ctx.limits.stepUpPerAccount(user.id);
  if (!(await verifySecret(password, user.password_hash)))
    throw new HttpError(422, WRONG_PASSWORD_TEXT, "wrong_password");
}

/**
 * A fresh password proof for a guarded operation: a step-up token of this device (spent here), or the
 * password itself in the request. Accounts without a password have nothing to prove beyond the session.
 */
export async function requireFreshProof(
  ctx: AuthContext,
  req: Request,
  caller: Caller,
  user: UserRow,
  password = "",
): Promise<void> {
  if (!user.password_hash) return;
  const header = req.headers["x-step-up-token"];
  const token = typeof header === "string" ? header : "";
  if (token) {
    const spent = ctx.db
      .prepare(
        "DELETE FROM step_up_tokens WHERE token_hash = ? AND user_id = ? AND device_id = ? AND expires_at > ?",
      )
      .run(tokenHash(token), caller.userId, caller.deviceId, nowSeconds(ctx));
    if (spent.changes === 1) return;
  }
  if (password) return requirePassword(ctx, user, password);
  throw new HttpError(422, STEP_UP_REQUIRED_TEXT, "step_up_required");
}

/** Exchanges the account password for a short-lived, single-use step-up token bound to this device. */
export function registerStepUp(ctx: AuthContext): void {
  const { db, router } = ctx;
  router.add("POST", "/v1/auth/step-up", async (req) => {
    const caller = requireCaller(ctx, req);
    const user = findUser(db, caller.userId);
    if (!user?.password_hash) throw new HttpError(400, "Bu hesapta henüz şifre yok", "no_password");
    await requirePassword(ctx, user, textOf(await bodyOf(req), "password", { max: 200, trim: false }));
    const token = randomBytes(32).toString("base64url");
    const now = nowSeconds(ctx);
    db.prepare("DELETE FROM step_up_tokens WHERE expires_at <= ?").run(now);
    db.prepare(
      "INSERT INTO step_up_tokens (token_hash, user_id, device_id, expires_at) VALUES (?, ?, ?, ?)",
    ).run(tokenHash(token), caller.userId, caller.deviceId, now + STEP_UP_SECONDS);
    return { body: { step_up_token: token } };
  });
}
