import { createDevice, findUser, publicUser, type UserRow } from "../accounts";
import { HttpError } from "../http";
import { type Body, textOf } from "../requestBody";
import { issueTokens } from "../tokens";
import { requireAdminCode } from "./adminCodes";
import type { AuthContext } from "./context";

export const PLATFORMS = new Set(["web", "windows", "macos", "linux", "ios", "android"]);
const IDENTITY_KEY = /^[A-Za-z0-9+/]{43}=$/;

/** What every device sign-in records about the device. */
export interface DeviceFields {
  identity_pubkey: string | null;
  platform: string;
  device_name: string;
  /** An administrator's one-time code ("totp"), asked on every way in. */
  admin_code: string;
}

export function isIdentityKey(text: string): boolean {
  return IDENTITY_KEY.test(text) && Buffer.from(text, "base64").length === 32;
}

export function readDeviceFields(body: Body): DeviceFields {
  const identity = textOf(body, "identity_pubkey", { max: 64 });
  if (!isIdentityKey(identity)) throw new HttpError(400, "Geçersiz kimlik anahtarı", "invalid_key");
  const platform = textOf(body, "platform", { max: 16 });
  return {
    identity_pubkey: identity,
    platform: PLATFORMS.has(platform) ? platform : "web",
    device_name: textOf(body, "device_name", { max: 200 }).slice(0, 64),
    admin_code: textOf(body, "totp", { max: 16 }),
  };
}

/** A new device of the user with a fresh token pair, in the reply shape of every sign-in. */
export function signInDevice(ctx: AuthContext, user: UserRow, device: DeviceFields) {
  requireAdminCode(ctx, user, device.admin_code);
  const deviceId = createDevice(ctx.db, user.id, {
    name: device.device_name,
    platform: device.platform,
    identity_pubkey: device.identity_pubkey,
  });
  const fresh = findUser(ctx.db, user.id) ?? user;
  return {
    ...issueTokens(ctx, user.id, deviceId),
    user: publicUser(fresh, ctx.clock.now()),
    device: { id: deviceId },
  };
}
