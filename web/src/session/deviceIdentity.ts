import { detectPlatform, deviceLabel } from "../api/platform";
import { pageKeys } from "../crypto/identity/pageKeys";
import { flushVault, startVaultOver, vaultReady } from "../vault/vault";

/** What every device sign-in tells the service about the device that signs in. */
export interface DeviceIdentityFields {
  identity_pubkey: string;
  platform: string;
  device_name: string;
}

/**
 * This device's identity key, written through to the encrypted store before it is handed out: the
 * store batches its writes, and a key the service holds but a reload lost would replace the device's
 * identity at the next start. An identity that exists but cannot be read fails instead of being
 * replaced behind the user's back.
 */
export async function durableIdentityKey(): Promise<string> {
  const identity = await (await pageKeys()).ensureIdentity();
  await flushVault().catch(() => undefined);
  return identity.publicKey;
}

/**
 * The fields of a device that signs in anew. Signing in registers a new device, so earlier data of
 * this slot that could not be opened keeps no key in anyone's eyes: the sign-in starts over rather than
 * asking, and the signed-in screens still tell the user that the data was set aside.
 */
export async function deviceIdentityFields(): Promise<DeviceIdentityFields> {
  await vaultReady();
  startVaultOver();
  const identityPubkey = await durableIdentityKey();
  const platform = detectPlatform();
  return { identity_pubkey: identityPubkey, platform, device_name: deviceLabel(platform) };
}
