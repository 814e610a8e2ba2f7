import type { UserRow } from "../accounts";
import type { Db } from "../db";
import { HttpError } from "../http";
import { rateLimited } from "../rateLimit";
import { type AuthContext, nowSeconds } from "./context";
import { base32Decode, matchTotp } from "./totp";

export interface TotpRow {
  secret_sealed: string | null;
  pending_secret_sealed: string | null;
  last_step: number;
}

export function totpOf(db: Db, userId: string): TotpRow | undefined {
  return db.prepare("SELECT * FROM admin_totp WHERE user_id = ?").get(userId) as TotpRow | undefined;
}

/** Checks a code against a sealed secret and records its step so it cannot be used again. */
export function spendTotp(
  ctx: AuthContext,
  userId: string,
  sealed: string,
  lastStep: number,
  code: string,
): boolean {
  const secret = base32Decode(ctx.sealer.open(sealed));
  const step = secret ? matchTotp(secret, code, nowSeconds(ctx), lastStep) : undefined;
  if (step === undefined) return false;
  ctx.db.prepare("UPDATE admin_totp SET last_step = ? WHERE user_id = ?").run(step, userId);
  return true;
}

export function storeTotpSecret(ctx: AuthContext, userId: string, secret: string): void {
  ctx.db
    .prepare(
      `INSERT INTO admin_totp (user_id, secret_sealed) VALUES (?, ?)
       ON CONFLICT (user_id) DO UPDATE SET secret_sealed = excluded.secret_sealed, pending_secret_sealed = NULL`,
    )
    .run(userId, ctx.sealer.seal(secret));
}

/**
 * An administrator's one-time code, asked on every way into the account: the password or any other proof
 * alone must not open an administrator's account. Ordinary accounts pass.
 */
export function requireAdminCode(ctx: AuthContext, user: UserRow, code: string): void {
  if (user.is_admin !== 1) return;
  const totp = totpOf(ctx.db, user.id);
  if (!totp?.secret_sealed) return;
  if (!code) throw new HttpError(401, "Doğrulama kodu gerekli", "totp_required");
  const wait = ctx.limits.adminCodeFailures.count(user.id);
  if (wait > 0) throw rateLimited(wait);
  if (!spendTotp(ctx, user.id, totp.secret_sealed, totp.last_step, code))
    throw new HttpError(401, "Doğrulama kodu yanlış", "totp_invalid");
  ctx.limits.adminCodeFailures.release(user.id);
}
