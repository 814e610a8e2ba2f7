import { createDevice, createUser, findUser, findUserByLogin, publicUser, type UserRow } from "../accounts";
import { HttpError, type Request } from "../http";
import { bodyOf, textOf } from "../requestBody";
import {
  type Caller,
  hashToken,
  issueTokens,
  requireCaller,
  type TokenPair,
  type TokenScope,
} from "../tokens";
import { requireAdminCode, spendTotp, storeTotpSecret, totpOf } from "./adminCodes";
import { type AuthContext, nowSeconds } from "./context";
import { checkPassword } from "./passwordLogin";
import { hashSecretSync } from "./passwords";
import { refreshTokenDevice, rotateRefreshToken, signOutDevice } from "./sessions";
import { base32Decode, newTotpSecret, otpauthUri } from "./totp";

const COOKIE = "zelk_admin";
const COOKIE_PATH = "/v1/auth/admin";
/** Administrator sessions last a working day; the console refreshes them through the cookie. */
const ADMIN_SESSION_SECONDS = 12 * 60 * 60;

const NOT_SIGNED_IN = () => new HttpError(401, "Yönetici oturumu bulunamadı", "unauthorized");
const FORBIDDEN = () => new HttpError(403, "Bu işlem için yönetici yetkisi gerekiyor", "forbidden");

function requireCsrfHeader(req: Request): void {
  if (req.headers["x-admin-csrf"] !== "1") throw new HttpError(400, "Geçersiz istek", "csrf_required");
}

/**
 * The caller of an administration operation: a session opened by administrator sign-in of an account that is
 * still an administrator. Writes also need the "X-Admin-CSRF" header.
 */
export function requireAdmin(
  scope: TokenScope,
  req: Request,
  options: { write?: boolean } = {},
): Caller & { user: UserRow } {
  const caller = requireCaller(scope, req);
  const { db } = scope;
  const device = db.prepare("SELECT admin_session FROM devices WHERE id = ?").get(caller.deviceId) as
    | { admin_session: number }
    | undefined;
  const user = findUser(db, caller.userId);
  if (device?.admin_session !== 1 || user?.is_admin !== 1) throw FORBIDDEN();
  if (options.write) requireCsrfHeader(req);
  return { ...caller, user };
}

function cookieOf(req: Request): string {
  for (const part of (req.headers.cookie ?? "").split(";")) {
    const [name, ...value] = part.trim().split("=");
    if (name === COOKIE) return value.join("=");
  }
  return "";
}

function sessionCookie(ctx: AuthContext, token: string, maxAge: number): string {
  const secure = ctx.settings.secureCookies ? "; Secure" : "";
  return `${COOKIE}=${token}; Path=${COOKIE_PATH}; Max-Age=${maxAge}; HttpOnly; SameSite=Strict${secure}`;
}

/** Issues the pair of an administrator device; the refresh token lives as long as the session, in the cookie. */
function adminSession(
  ctx: AuthContext,
  user: UserRow,
  deviceId: string,
  pair: TokenPair = issueTokens(ctx, user.id, deviceId),
) {
  ctx.db
    .prepare("UPDATE tokens SET expires_at = ? WHERE token_hash = ?")
    .run(nowSeconds(ctx) + ADMIN_SESSION_SECONDS, hashToken(pair.refresh_token));
  return {
    body: { access_token: pair.access_token, user: publicUser(user, ctx.clock.now()), device_id: deviceId },
    headers: { "Set-Cookie": sessionCookie(ctx, pair.refresh_token, ADMIN_SESSION_SECONDS) },
  };
}

/** Creates an administrator account with password and one-time-code secret (settings and test controls). */
export function createAdministrator(
  ctx: AuthContext,
  account: { username: string; password: string; totpSecret: string },
): UserRow {
  if (!base32Decode(account.totpSecret)?.length)
    throw new Error("the administrator's TOTP secret is not base32");
  const existing = findUserByLogin(ctx.db, account.username.toLowerCase());
  if (existing) {
    if (existing.is_admin !== 1)
      throw new Error(`"${account.username}" is an ordinary account, not an administrator`);
    return existing;
  }
  const user = createUser(ctx.db, {
    username: account.username.toLowerCase(),
    password_hash: hashSecretSync(account.password),
    is_admin: 1,
  });
  storeTotpSecret(ctx, user.id, account.totpSecret);
  return user;
}

/** Administrator sign-in (password and one-time code, session cookie) and the one-time-code settings. */
export function registerAdmin(ctx: AuthContext): void {
  const { db, router } = ctx;
  if (ctx.settings.firstAdmin) createAdministrator(ctx, ctx.settings.firstAdmin);

  router.add("POST", "/v1/auth/admin/login", async (req) => {
    requireCsrfHeader(req);
    const body = await bodyOf(req);
    const login = textOf(body, "username", { max: 300 }).toLowerCase();
    const password = textOf(body, "password", { max: 200, trim: false });
    const code = textOf(body, "totp", { max: 16 });
    const user = await checkPassword(ctx, req, login, password);
    if (user.is_admin !== 1) throw FORBIDDEN();
    requireAdminCode(ctx, user, code);
    const deviceId = createDevice(db, user.id, { name: "Zelk Admin", platform: "web-admin" });
    db.prepare("UPDATE devices SET admin_session = 1 WHERE id = ?").run(deviceId);
    return adminSession(ctx, user, deviceId);
  });

  router.add("POST", "/v1/auth/admin/refresh", (req) => {
    requireCsrfHeader(req);
    const token = cookieOf(req);
    if (!token) throw NOT_SIGNED_IN();
    // Live or just spent, the token must be an administrator device's: the grace of a lost reply is no way in.
    const deviceId = refreshTokenDevice(db, token);
    const device = deviceId
      ? (db.prepare("SELECT admin_session FROM devices WHERE id = ?").get(deviceId) as
          | { admin_session: number }
          | undefined)
      : undefined;
    if (device && device.admin_session !== 1) throw NOT_SIGNED_IN();
    const fresh = rotateRefreshToken(ctx, token);
    const user = findUser(db, fresh.userId);
    if (user?.is_admin !== 1) {
      signOutDevice(db, fresh.deviceId);
      throw FORBIDDEN();
    }
    return adminSession(ctx, user, fresh.deviceId, fresh);
  });

  router.add("POST", "/v1/auth/admin/logout", (req) => {
    requireCsrfHeader(req);
    const token = cookieOf(req);
    const row = token
      ? (db
          .prepare("SELECT device_id FROM tokens WHERE token_hash = ? AND kind = 'refresh'")
          .get(hashToken(token)) as { device_id: string } | undefined)
      : undefined;
    if (row) signOutDevice(db, row.device_id);
    return { body: { ok: true }, headers: { "Set-Cookie": sessionCookie(ctx, "", 0) } };
  });

  router.add("GET", "/v1/admin/totp", (req) => {
    const admin = requireAdmin(ctx, req);
    return { body: { enabled: !!totpOf(db, admin.userId)?.secret_sealed } };
  });

  router.add("POST", "/v1/admin/totp/setup", (req) => {
    const admin = requireAdmin(ctx, req);
    const secret = newTotpSecret();
    db.prepare(
      `INSERT INTO admin_totp (user_id, pending_secret_sealed) VALUES (?, ?)
       ON CONFLICT (user_id) DO UPDATE SET pending_secret_sealed = excluded.pending_secret_sealed`,
    ).run(admin.userId, ctx.sealer.seal(secret));
    return { body: { secret, uri: otpauthUri(admin.user.username ?? admin.userId, secret) } };
  });

  router.add("POST", "/v1/admin/totp/enable", async (req) => {
    const admin = requireAdmin(ctx, req);
    const code = textOf(await bodyOf(req), "code", { max: 16 });
    const totp = totpOf(db, admin.userId);
    if (!totp?.pending_secret_sealed) throw new HttpError(400, "Önce kurulumu başlat", "totp_not_setup");
    if (!spendTotp(ctx, admin.userId, totp.pending_secret_sealed, totp.last_step, code))
      throw new HttpError(400, "Kod doğrulanamadı", "totp_invalid");
    db.prepare(
      "UPDATE admin_totp SET secret_sealed = pending_secret_sealed, pending_secret_sealed = NULL WHERE user_id = ?",
    ).run(admin.userId);
    return { body: { enabled: true } };
  });

  router.add("POST", "/v1/admin/totp/disable", async (req) => {
    const admin = requireAdmin(ctx, req);
    const code = textOf(await bodyOf(req), "code", { max: 16 });
    const totp = totpOf(db, admin.userId);
    if (!totp?.secret_sealed) return { body: { enabled: false } };
    if (!spendTotp(ctx, admin.userId, totp.secret_sealed, totp.last_step, code))
      throw new HttpError(400, "Kod doğrulanamadı", "totp_invalid");
    db.prepare("UPDATE admin_totp SET secret_sealed = NULL WHERE user_id = ?").run(admin.userId);
    return { body: { enabled: false } };
  });
}
