import { detectPlatform, deviceLabel } from "../api/platform";
import { ensureIdentity } from "../crypto/identity/identity";

/** What every device sign-in tells the service about the device that signs in. */
export interface DeviceIdentityFields {
  identity_pubkey: string;
  platform: string;
  device_name: string;
}

/**
 * The identity key is created on first use; an identity that exists but cannot be read fails the
 * sign-in instead of being replaced behind the user's back.
 */
export async function deviceIdentityFields(): Promise<DeviceIdentityFields> {
  const identity = await ensureIdentity();
  const platform = detectPlatform();
  return { identity_pubkey: identity.publicKey, platform, device_name: deviceLabel(platform) };
}
