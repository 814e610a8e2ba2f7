import { createHash, randomBytes, randomInt, timingSafeEqual } from "node:crypto";
import { HttpError } from "../http";
import { type AuthContext, nowSeconds } from "./context";

export type CodePurpose = "email" | "phone" | "recovery";

/** Wrong guesses allowed per code; the code is void after that. */
export const CODE_ATTEMPTS = 5;

export const WRONG_CODE_TEXT = "Kod yanlış veya süresi doldu.";
const TOO_MANY_ATTEMPTS_TEXT = "Çok fazla yanlış deneme. Yeni kod iste.";

const hashOf = (purpose: string, target: string, code: string) =>
  createHash("sha256").update(`${purpose}\n${target}\n${code}`).digest();

export function numericCode(digits: number): string {
  return String(randomInt(0, 10 ** digits)).padStart(digits, "0");
}

export function hexCode(bytes: number): string {
  return randomBytes(bytes).toString("hex");
}

/** Issues a new code for the purpose and target; an earlier unused one is replaced. */
export function issueCode(
  ctx: AuthContext,
  purpose: CodePurpose,
  target: string,
  code: string,
  ttlSeconds: number,
): string {
  ctx.db
    .prepare(
      `INSERT INTO auth_codes (purpose, target, code_hash, expires_at, attempts) VALUES (?, ?, ?, ?, 0)
       ON CONFLICT (purpose, target) DO UPDATE SET code_hash = excluded.code_hash,
         expires_at = excluded.expires_at, attempts = 0`,
    )
    .run(purpose, target, hashOf(purpose, target, code).toString("hex"), nowSeconds(ctx) + ttlSeconds);
  return code;
}

/**
 * Spends the code: it is deleted on success, after its last allowed wrong guess, and when found expired, so
 * no code works twice and guessing ends after a few tries.
 */
export function consumeCode(ctx: AuthContext, purpose: CodePurpose, target: string, code: string): void {
  const { db } = ctx;
  const row = db
    .prepare("SELECT code_hash, expires_at, attempts FROM auth_codes WHERE purpose = ? AND target = ?")
    .get(purpose, target) as { code_hash: string; expires_at: number; attempts: number } | undefined;
  const remove = () =>
    db.prepare("DELETE FROM auth_codes WHERE purpose = ? AND target = ?").run(purpose, target);
  if (!row) throw new HttpError(400, WRONG_CODE_TEXT, "invalid_code");
  if (row.expires_at <= nowSeconds(ctx)) {
    remove();
    throw new HttpError(400, WRONG_CODE_TEXT, "code_expired");
  }
  const expected = Buffer.from(row.code_hash, "hex");
  if (timingSafeEqual(expected, hashOf(purpose, target, code))) {
    remove();
    return;
  }
  if (row.attempts + 1 >= CODE_ATTEMPTS) {
    remove();
    throw new HttpError(400, TOO_MANY_ATTEMPTS_TEXT, "too_many_attempts");
  }
  db.prepare("UPDATE auth_codes SET attempts = attempts + 1 WHERE purpose = ? AND target = ?").run(
    purpose,
    target,
  );
  throw new HttpError(400, WRONG_CODE_TEXT, "invalid_code");
}

/** The reply member that development deployments add to a code request. */
export function devCodeField(ctx: AuthContext, code: string): { dev_code?: string } {
  return ctx.devCodes ? { dev_code: code } : {};
}
