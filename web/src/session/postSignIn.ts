import { applyUploadLimit, uploadLimitOfMe } from "../api/uploadLimit";
import { identityRotated } from "../crypto/identity/identityRotation";
import { pageKeys } from "../crypto/identity/pageKeys";
import { flushVault } from "../vault/vault";
import { durableIdentityKey } from "./deviceIdentity";
import type { Session } from "./sessionRecord";

export { onIdentityRotated } from "../crypto/identity/identityRotation";

/**
 * After every new session: the account (upload limit, identity rotation), then the identity key and a
 * fresh prekey bundle. Returns the text to show when this device's keys could not be used.
 */
export async function postSignIn(session: Session): Promise<string | undefined> {
  try {
    // Stored for good before the service gets it; an unreadable identity is reported by the step below.
    await durableIdentityKey().catch(() => undefined);
    // The key machinery loads with the first sign-in, keeping it out of the start-up bundle.
    const outcome = await (await pageKeys()).publishAfterSignIn(session, identityRotated);
    // The published prekeys (and a rotated identity) must survive a reload as well.
    await flushVault().catch(() => undefined);
    if (outcome.me) applyUploadLimit(uploadLimitOfMe(outcome.me));
    return outcome.problem?.message;
  } catch {
    return undefined;
  }
}
