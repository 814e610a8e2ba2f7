import { findUser, publicUser } from "../accounts";
import type { Db } from "../db";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { type Caller, hashToken, issueTokens, nowIso, type TokenPair } from "../tokens";
import type { AuthContext } from "./context";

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
}

/**
 * Spends a refresh token for a new pair. A token that was already spent means a copy is in other hands:
 * every token of its device is revoked, so neither holder keeps a session.
 */
export function rotateRefreshToken(db: Db, presented: string): Caller & TokenPair {
  // Failures are decided inside the transaction but thrown after it, so a revocation is not rolled back.
  const outcome = db.transaction((): (Caller & TokenPair) | "reused" | "unknown" => {
    const hash = hashToken(presented);
    const now = Math.floor(Date.now() / 1000);
    const row = db
      .prepare(
        `SELECT t.user_id AS userId, t.device_id AS deviceId, t.expires_at AS expiresAt FROM tokens t
         JOIN devices d ON d.id = t.device_id
         WHERE t.token_hash = ? AND t.kind = 'refresh' AND d.revoked_at IS NULL`,
      )
      .get(hash) as (Caller & { expiresAt: number }) | undefined;
    if (!row) {
      const spent = db.prepare("SELECT device_id FROM spent_refresh_tokens WHERE token_hash = ?").get(hash) as
        | { device_id: string }
        | undefined;
      if (!spent) return "unknown";
      db.prepare("DELETE FROM tokens WHERE device_id = ?").run(spent.device_id);
      return "reused";
    }
    db.prepare("DELETE FROM tokens WHERE token_hash = ?").run(hash);
    if (row.expiresAt <= now) return "unknown";
    db.prepare("DELETE FROM spent_refresh_tokens WHERE expires_at <= ?").run(now);
    db.prepare(
      "INSERT OR IGNORE INTO spent_refresh_tokens (token_hash, device_id, expires_at) VALUES (?, ?, ?)",
    ).run(hash, row.deviceId, row.expiresAt);
    return { userId: row.userId, deviceId: row.deviceId, ...issueTokens(db, row.userId, row.deviceId) };
  })();
  if (outcome === "reused") throw new HttpError(401, SIGNED_OUT_TEXT, "refresh_reused");
  if (outcome === "unknown") throw new HttpError(401, SIGNED_OUT_TEXT, "unauthorized");
  return outcome;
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
    const fresh = rotateRefreshToken(db, token);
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
