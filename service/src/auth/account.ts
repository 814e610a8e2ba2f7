import { findUser, findUserByLogin, publicUser, type UserRow } from "../accounts";
import { HttpError } from "../http";
import { DEFAULT_UPLOAD_LIMIT } from "../media";
import { type Body, badRequest, bodyOf, textOf } from "../requestBody";
import { requireCaller } from "../tokens";
import {
  EMAIL_TAKEN_TEXT,
  isUniqueViolation,
  requireDisplayName,
  requireEmail,
  requireUsername,
  USERNAME_TAKEN_TEXT,
} from "./accountFields";
import type { AuthContext } from "./context";
import { consumeCode } from "./oneTimeCodes";
import { hashSecret, requireValidPassword, verifySecret } from "./passwords";
import { requireRegLockPin } from "./regLock";
import { signOutDevice } from "./sessions";
import { requireFreshProof, WRONG_PASSWORD_TEXT } from "./stepUp";

const AVATAR_COLOR = /^#[0-9a-fA-F]{6}$/;
const MAX_BIO = 140;

const SIGNED_OUT = () => new HttpError(401, "Oturum süresi doldu, yeniden giriş yap", "unauthorized");

/** The profile fields a user may change, checked; members not named here are ignored. */
function profileChanges(body: Body): Record<string, string> {
  const changes: Record<string, string> = {};
  if ("display_name" in body) {
    const name = textOf(body, "display_name", { max: 200 });
    if (!name) throw badRequest("Görünen ad boş olamaz");
    changes.display_name = requireDisplayName(name, "");
  }
  if ("bio" in body) {
    const bio = textOf(body, "bio", { max: 1000, trim: false });
    if ([...bio].length > MAX_BIO) throw badRequest("Hakkında en fazla 140 karakter olabilir");
    changes.bio = bio;
  }
  if ("avatar_color" in body) {
    const color = textOf(body, "avatar_color", { max: 16 });
    if (color && !AVATAR_COLOR.test(color)) throw badRequest("Geçersiz renk");
    changes.avatar_color = color;
  }
  return changes;
}

/** Other devices of the account leave; the caller's device stays signed in. */
function signOutOtherDevices(ctx: AuthContext, userId: string, keepDeviceId: string): number {
  const others = ctx.db
    .prepare("SELECT id FROM devices WHERE user_id = ? AND id != ? AND revoked_at IS NULL")
    .all(userId, keepDeviceId) as { id: string }[];
  for (const device of others) signOutDevice(ctx.db, device.id);
  return others.length;
}

/** The signed-in account: profile, completing a phone-created account, password, deletion and devices. */
export function registerAccount(ctx: AuthContext): void {
  const { db, router, limits } = ctx;
  const callerUser = (userId: string): UserRow => {
    const user = findUser(db, userId);
    if (!user) throw SIGNED_OUT();
    return user;
  };

  router.add("GET", "/v1/me", (req) => {
    const caller = requireCaller(ctx, req);
    const user = callerUser(caller.userId);
    const device = db
      .prepare("SELECT identity_pubkey, rotate_identity_of FROM devices WHERE id = ?")
      .get(caller.deviceId) as
      | { identity_pubkey: string | null; rotate_identity_of: string | null }
      | undefined;
    // Asked for one identity key; once the device publishes another, the request is done.
    const rotate = !!device?.rotate_identity_of && device.rotate_identity_of === device.identity_pubkey;
    return {
      body: {
        user: publicUser(user, ctx.clock.now()),
        device_id: caller.deviceId,
        plan: { file_bytes: DEFAULT_UPLOAD_LIMIT },
        rotate_identity: rotate,
      },
    };
  });

  router.add("PATCH", "/v1/me", async (req) => {
    const caller = requireCaller(ctx, req);
    const changes = profileChanges(await bodyOf(req));
    const columns = Object.keys(changes);
    if (columns.length > 0)
      db.prepare(
        `UPDATE users SET ${columns.map((column) => `${column} = @${column}`).join(", ")} WHERE id = @id`,
      ).run({ ...changes, id: caller.userId });
    return { body: { user: publicUser(callerUser(caller.userId), ctx.clock.now()) } };
  });

  router.add("POST", "/v1/me/credentials", async (req) => {
    const caller = requireCaller(ctx, req);
    const user = callerUser(caller.userId);
    const body = await bodyOf(req);
    if (user.password_hash !== null)
      throw new HttpError(409, "Kullanıcı adı ve şifre zaten belirlenmiş", "credentials_set");
    const username = requireUsername(textOf(body, "username", { max: 64 }));
    const password = textOf(body, "password", { max: 200, trim: false });
    requireValidPassword(password);
    const email = requireEmail(textOf(body, "email", { max: 300 }));
    const displayName = requireDisplayName(textOf(body, "display_name", { max: 200 }), user.display_name);
    const holder = findUserByLogin(db, username);
    if (holder && holder.id !== user.id) throw new HttpError(409, USERNAME_TAKEN_TEXT, "username_taken");
    const emailHolder = findUserByLogin(db, email);
    if (emailHolder && emailHolder.id !== user.id) throw new HttpError(409, EMAIL_TAKEN_TEXT, "email_taken");
    consumeCode(ctx, "email", email, textOf(body, "email_code", { max: 16 }));
    const passwordHash = await hashSecret(password);
    try {
      db.prepare(
        `UPDATE users SET username = ?, password_hash = ?, email = ?, display_name = ?, credentials_until = NULL
         WHERE id = ?`,
      ).run(username, passwordHash, email, displayName, user.id);
    } catch (error) {
      if (isUniqueViolation(error)) throw new HttpError(409, USERNAME_TAKEN_TEXT, "username_taken");
      throw error;
    }
    return { body: { user: publicUser(callerUser(user.id), ctx.clock.now()) } };
  });

  router.add("POST", "/v1/me/password", async (req) => {
    const caller = requireCaller(ctx, req);
    const user = callerUser(caller.userId);
    const body = await bodyOf(req);
    const current = textOf(body, "current_password", { max: 200, trim: false });
    const next = textOf(body, "new_password", { max: 200, trim: false });
    requireValidPassword(next);
    limits.stepUpPerAccount(user.id);
    if (!(await verifySecret(current, user.password_hash)))
      throw new HttpError(422, WRONG_PASSWORD_TEXT, "wrong_password");
    const passwordHash = await hashSecret(next);
    const signedOut = db.transaction(() => {
      db.prepare("UPDATE users SET password_hash = ? WHERE id = ?").run(passwordHash, user.id);
      return signOutOtherDevices(ctx, user.id, caller.deviceId);
    })();
    return { body: { signed_out_devices: signedOut } };
  });

  router.add("DELETE", "/v1/me", async (req) => {
    const caller = requireCaller(ctx, req);
    const user = callerUser(caller.userId);
    const body = await bodyOf(req);
    const confirm = textOf(body, "confirm", { max: 100 }).replace(/^@/, "").toLowerCase();
    if (!confirm || confirm !== (user.username ?? "").toLowerCase())
      throw badRequest("Onaylamak için kullanıcı adını doğru yaz");
    await requireRegLockPin(ctx, user, textOf(body, "reglock_pin", { max: 128, trim: false }));
    await requireFreshProof(ctx, req, caller, user, textOf(body, "password", { max: 200, trim: false }));
    db.prepare("DELETE FROM users WHERE id = ?").run(user.id);
    return undefined;
  });

  router.add("GET", "/v1/devices", (req) => {
    const caller = requireCaller(ctx, req);
    const rows = db
      .prepare(
        `SELECT id, name, platform, created_at, last_seen_at FROM devices
         WHERE user_id = ? AND revoked_at IS NULL AND admin_session = 0 ORDER BY created_at DESC`,
      )
      .all(caller.userId) as {
      id: string;
      name: string;
      platform: string;
      created_at: string;
      last_seen_at: string | null;
    }[];
    const devices = rows.map((row) => ({
      id: row.id,
      device_name: row.name,
      platform: row.platform,
      created_at: row.created_at,
      last_seen: row.last_seen_at ?? row.created_at,
      current: row.id === caller.deviceId,
    }));
    return { body: { devices } };
  });

  router.add("DELETE", "/v1/devices/{device}", (req) => {
    const caller = requireCaller(ctx, req);
    const owned = db
      .prepare("SELECT id FROM devices WHERE id = ? AND user_id = ? AND revoked_at IS NULL")
      .get(req.params.device ?? "", caller.userId) as { id: string } | undefined;
    if (!owned) throw new HttpError(404, "Cihaz bulunamadı", "device_not_found");
    signOutDevice(db, owned.id);
    return undefined;
  });
}
