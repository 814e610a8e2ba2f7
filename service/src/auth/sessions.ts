import { findUser, publicUser } from "../accounts";
import type { Db } from "../db";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { announceSessionEnd } from "../sessionEnds";
import { type Caller, hashToken, issueTokens, nowIso, type TokenPair } from "../tokens";
import { type AuthContext, nowSeconds } from "./context";

const SIGNED_OUT_TEXT = "Oturum süresi doldu, yeniden giriş yap";

/** Ends every session of the device: its tokens go and the device leaves the account's device list. */
export function signOutDevice(db: Db, deviceId: string): void {
  db.transaction(() => {
    db.prepare("DELETE FROM tokens WHERE device_id = ?").run(deviceId);
    db.prepare("UPDATE devices SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL").run(
      nowIso(),
      deviceId,
    );
  })();
  announceSessionEnd(db, deviceId);
}

/** How long the token just spent may be presented again, for a client whose reply was lost on the way. */
export const REFRESH_GRACE_SECONDS = 30;

interface SpentRow {
  device_id: string;
  user_id: string;
  successor_hash: string | null;
  grace_until: number;
  grace_pair_sealed: string | null;
}

type Rotation = (Caller & TokenPair) | "reused" | "unknown";

/**
 * Spends a refresh token for a new pair. The token spent last may come once more within a short grace, while
 * the token it was rotated into is still unspent, and gets that same pair again (the client never saw it).
 * Any other spent token means a copy is in other hands: the device is signed out, so neither holder keeps a
 * session.
 */
export function rotateRefreshToken(ctx: AuthContext, presented: string): Caller & TokenPair {
  const { db } = ctx;
  // Failures are decided inside the transaction but thrown after it, so a revocation is not rolled back.
  const outcome = db.transaction((): Rotation => {
    const hash = hashToken(presented);
    const now = nowSeconds(ctx);
    const row = db
      .prepare(
        `SELECT t.user_id AS userId, t.device_id AS deviceId, t.expires_at AS expiresAt FROM tokens t
         JOIN devices d ON d.id = t.device_id
         WHERE t.token_hash = ? AND t.kind = 'refresh' AND d.revoked_at IS NULL`,
      )
      .get(hash) as (Caller & { expiresAt: number }) | undefined;
    if (!row) return presentedAgain(ctx, hash, now);
    db.prepare("DELETE FROM tokens WHERE token_hash = ?").run(hash);
    if (row.expiresAt <= now) return "unknown";
    db.prepare("DELETE FROM spent_refresh_tokens WHERE expires_at <= ?").run(now);
    db.prepare(
      "UPDATE spent_refresh_tokens SET grace_pair_sealed = NULL WHERE device_id = ? OR grace_until <= ?",
    ).run(row.deviceId, now);
    const pair = issueTokens(ctx, row.userId, row.deviceId);
    db.prepare(
      `INSERT OR IGNORE INTO spent_refresh_tokens
         (token_hash, device_id, expires_at, successor_hash, grace_until, grace_pair_sealed)
       VALUES (?, ?, ?, ?, ?, ?)`,
    ).run(
      hash,
      row.deviceId,
      row.expiresAt,
      hashToken(pair.refresh_token),
      now + REFRESH_GRACE_SECONDS,
      ctx.sealer.seal(JSON.stringify(pair)),
    );
    return { userId: row.userId, deviceId: row.deviceId, ...pair };
  })();
  if (outcome === "reused") throw new HttpError(401, SIGNED_OUT_TEXT, "refresh_reused");
  if (outcome === "unknown") throw new HttpError(401, SIGNED_OUT_TEXT, "unauthorized");
  return outcome;
}

/** A refresh token that is no longer live: the one grace presentation, or reuse that signs the device out. */
function presentedAgain(ctx: AuthContext, hash: string, now: number): Rotation {
  const { db } = ctx;
  const spent = db
    .prepare(
      `SELECT s.device_id, d.user_id, s.successor_hash, s.grace_until, s.grace_pair_sealed
       FROM spent_refresh_tokens s JOIN devices d ON d.id = s.device_id WHERE s.token_hash = ?`,
    )
    .get(hash) as SpentRow | undefined;
  if (!spent) return "unknown";
  const successorLive =
    !!spent.successor_hash &&
    !!db.prepare("SELECT 1 FROM tokens WHERE token_hash = ? AND kind = 'refresh'").get(spent.successor_hash);
  if (spent.grace_pair_sealed && spent.grace_until > now && successorLive) {
    db.prepare("UPDATE spent_refresh_tokens SET grace_pair_sealed = NULL WHERE token_hash = ?").run(hash);
    const pair = JSON.parse(ctx.sealer.open(spent.grace_pair_sealed)) as TokenPair;
    return { userId: spent.user_id, deviceId: spent.device_id, ...pair };
  }
  signOutDevice(db, spent.device_id);
  return "reused";
}

/**
 * The device a refresh token belongs to, without spending it; a token already rotated away still names its
 * device, so a sign-out queued before another tab refreshed still ends the session.
 */
export function refreshTokenDevice(db: Db, presented: string): string | undefined {
  const hash = hashToken(presented);
  const row = (db
    .prepare("SELECT device_id FROM tokens WHERE token_hash = ? AND kind = 'refresh'")
    .get(hash) ?? db.prepare("SELECT device_id FROM spent_refresh_tokens WHERE token_hash = ?").get(hash)) as
    | { device_id: string }
    | undefined;
  return row?.device_id;
}

/** Refresh (rotating the refresh token) and logout of user sessions. */
export function registerSessions(ctx: AuthContext): void {
  const { db, router } = ctx;

  router.add("POST", "/v1/auth/refresh", async (req) => {
    const token = textOf(await bodyOf(req), "refresh_token", { max: 200 });
    if (!token) throw new HttpError(401, SIGNED_OUT_TEXT, "unauthorized");
    const fresh = rotateRefreshToken(ctx, token);
    const user = findUser(db, fresh.userId);
    if (!user) throw new HttpError(401, SIGNED_OUT_TEXT, "unauthorized");
    db.prepare("UPDATE devices SET last_seen_at = ? WHERE id = ?").run(nowIso(), fresh.deviceId);
    return {
      body: {
        access_token: fresh.access_token,
        refresh_token: fresh.refresh_token,
        user: publicUser(user, ctx.clock.now()),
        device_id: fresh.deviceId,
      },
    };
  });

  // Answers alike for unknown tokens, so a queued logout that already went through is simply done.
  router.add("POST", "/v1/auth/logout", async (req) => {
    const token = textOf(await bodyOf(req), "refresh_token", { max: 200 });
    const deviceId = token ? refreshTokenDevice(db, token) : undefined;
    if (deviceId) signOutDevice(db, deviceId);
    return { body: { ok: true } };
  });
}
