import { createHash, randomBytes, randomUUID } from "node:crypto";
import type { Clock } from "./clock";
import type { Db } from "./db";
import { HttpError, type Request } from "./http";

export const ACCESS_TOKEN_SECONDS = 15 * 60;
export const REFRESH_TOKEN_SECONDS = 60 * 24 * 60 * 60;

export interface Caller {
  userId: string;
  deviceId: string;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

/** Tokens are stored only as hashes, so a leaked database cannot be replayed. */
export function hashToken(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

function newToken(): string {
  return randomBytes(32).toString("base64url");
}

export function nowIso(): string {
  return new Date().toISOString();
}

export function newId(): string {
  return randomUUID();
}

/** What token checks reach: the database, and the service's clock that decides expiry (tests move it). */
export interface TokenScope {
  db: Db;
  clock: Clock;
}

const nowSeconds = (scope: TokenScope) => Math.floor(scope.clock.now() / 1000);

export function issueTokens(scope: TokenScope, userId: string, deviceId: string): TokenPair {
  const pair = { access_token: newToken(), refresh_token: newToken() };
  const now = nowSeconds(scope);
  const insert = scope.db.prepare(
    "INSERT INTO tokens (token_hash, kind, user_id, device_id, expires_at) VALUES (?, ?, ?, ?, ?)",
  );
  insert.run(hashToken(pair.access_token), "access", userId, deviceId, now + ACCESS_TOKEN_SECONDS);
  insert.run(hashToken(pair.refresh_token), "refresh", userId, deviceId, now + REFRESH_TOKEN_SECONDS);
  return pair;
}

/** Looks a token up; expired tokens and tokens of revoked devices count as absent. */
export function findToken(scope: TokenScope, token: string, kind: "access" | "refresh"): Caller | undefined {
  const row = scope.db
    .prepare(
      `SELECT t.user_id AS userId, t.device_id AS deviceId FROM tokens t JOIN devices d ON d.id = t.device_id
       WHERE t.token_hash = ? AND t.kind = ? AND t.expires_at > ? AND d.revoked_at IS NULL`,
    )
    .get(hashToken(token), kind, nowSeconds(scope)) as Caller | undefined;
  return row;
}

export function revokeToken(db: Db, token: string): void {
  db.prepare("DELETE FROM tokens WHERE token_hash = ?").run(hashToken(token));
}

export function bearerToken(req: Request): string | undefined {
  const header = req.headers.authorization;
  const found = header ? /^Bearer (\S+)$/.exec(header) : null;
  return found?.[1];
}

/** The signed-in caller of a request, or a 401 in the shape the client maps to "sign in again". */
export function requireCaller(scope: TokenScope, req: Request): Caller {
  const token = bearerToken(req);
  const caller = token ? findToken(scope, token, "access") : undefined;
  if (!caller) throw new HttpError(401, "Oturum süresi doldu, yeniden giriş yap", "unauthorized");
  return caller;
}
