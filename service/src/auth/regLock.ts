import { createHash, randomBytes } from "node:crypto";
import type { UserRow } from "../accounts";
import { HttpError, type Reply } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { requireCaller } from "../tokens";
import { type AuthContext, nowSeconds } from "./context";
import { hashSecret, verifySecret } from "./passwords";

const TOKEN_SECONDS = 10 * 60;
const TOKEN_ATTEMPTS = 5;
const MIN_PIN_LENGTH = 6;

export const REGLOCK_TEXT = "Bu hesap kayıt kilidiyle korunuyor. PIN'ini yaz.";
export const REGLOCK_WRONG_TEXT = "Kayıt kilidi PIN'i yanlış";

const tokenHash = (token: string) => createHash("sha256").update(token).digest("hex");

function issueRegLockToken(ctx: AuthContext, userId: string): string {
  const token = randomBytes(24).toString("base64url");
  ctx.db
    .prepare("INSERT INTO reglock_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
    .run(tokenHash(token), userId, nowSeconds(ctx) + TOKEN_SECONDS);
  return token;
}

/** True when the token was issued for this account after a correct code and has tries left. */
export function regLockTokenValid(ctx: AuthContext, token: string, userId: string): boolean {
  if (!token) return false;
  const row = ctx.db
    .prepare("SELECT user_id, expires_at, attempts FROM reglock_tokens WHERE token_hash = ?")
    .get(tokenHash(token)) as { user_id: string; expires_at: number; attempts: number } | undefined;
  return !!row && row.user_id === userId && row.expires_at > nowSeconds(ctx) && row.attempts < TOKEN_ATTEMPTS;
}

function errorReply(status: number, message: string, code: string, token: string | undefined): Reply {
  return {
    status,
    body: { error: { message, code, retry_after: 0 }, ...(token ? { reglock_token: token } : {}) },
  };
}

/**
 * For an account with a registration lock, after the phone was proven: no PIN answers "reglock" with a
 * token that stands in for the spent code on the retry; a wrong PIN answers "reglock_wrong". Returns the
 * refusal to send, or undefined when the sign-in may go on.
 */
export async function regLockRefusal(
  ctx: AuthContext,
  user: UserRow,
  pin: string,
  presentedToken: string,
): Promise<Reply | undefined> {
  if (!user.reglock_hash) return undefined;
  const validToken = regLockTokenValid(ctx, presentedToken, user.id) ? presentedToken : undefined;
  if (!pin) return errorReply(423, REGLOCK_TEXT, "reglock", validToken ?? issueRegLockToken(ctx, user.id));
  ctx.limits.pinPerAccount(user.id);
  if (await verifySecret(pin, user.reglock_hash)) {
    if (validToken)
      ctx.db.prepare("DELETE FROM reglock_tokens WHERE token_hash = ?").run(tokenHash(validToken));
    return undefined;
  }
  if (validToken)
    ctx.db
      .prepare("UPDATE reglock_tokens SET attempts = attempts + 1 WHERE token_hash = ?")
      .run(tokenHash(validToken));
  return errorReply(403, REGLOCK_WRONG_TEXT, "reglock_wrong", validToken ?? issueRegLockToken(ctx, user.id));
}

/** Checks the PIN of a locked account for account changes; unlocked accounts pass. */
export async function requireRegLockPin(ctx: AuthContext, user: UserRow, pin: string): Promise<void> {
  if (!user.reglock_hash) return;
  ctx.limits.pinPerAccount(user.id);
  if (!(await verifySecret(pin, user.reglock_hash)))
    throw new HttpError(422, REGLOCK_WRONG_TEXT, "reglock_wrong");
}

/** The signed-in account's registration lock: status, turning on, turning off with the PIN. */
export function registerRegLock(ctx: AuthContext): void {
  const { db, router } = ctx;
  const lockOf = (userId: string) =>
    db.prepare("SELECT * FROM users WHERE id = ?").get(userId) as UserRow | undefined;

  router.add("GET", "/v1/me/reglock", (req) => {
    const user = lockOf(requireCaller(ctx, req).userId);
    return { body: { enabled: !!user?.reglock_hash } };
  });

  router.add("PUT", "/v1/me/reglock", async (req) => {
    const caller = requireCaller(ctx, req);
    const pin = textOf(await bodyOf(req), "pin", { max: 128, trim: false });
    if ([...pin].length < MIN_PIN_LENGTH)
      throw new HttpError(400, "PIN en az 6 karakter olmalı", "invalid_pin");
    const user = lockOf(caller.userId);
    if (user?.reglock_hash) throw new HttpError(409, "Kayıt kilidi zaten açık", "reglock_enabled");
    db.prepare("UPDATE users SET reglock_hash = ? WHERE id = ?").run(await hashSecret(pin), caller.userId);
    return { body: { enabled: true } };
  });

  router.add("DELETE", "/v1/me/reglock", async (req) => {
    const caller = requireCaller(ctx, req);
    const pin = textOf(await bodyOf(req), "pin", { max: 128, trim: false });
    const user = lockOf(caller.userId);
    if (!user?.reglock_hash) return { body: { enabled: false } };
    await requireRegLockPin(ctx, user, pin);
    db.prepare("UPDATE users SET reglock_hash = NULL WHERE id = ?").run(caller.userId);
    db.prepare("DELETE FROM reglock_tokens WHERE user_id = ?").run(caller.userId);
    return { body: { enabled: false } };
  });
}
