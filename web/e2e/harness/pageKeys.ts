// This device's keys over the page's encrypted local store, wired and built as the client builds them.
import { wirePageKeys, wirePageVault } from "../../src/app/wiring";
import { pageKeys } from "../../src/crypto/identity/pageKeys";

wirePageVault();
wirePageKeys();

export const { ensureIdentity, publishAfterSignIn, verifySignedPrekey, validPqPrekey, hasCapability } =
  await pageKeys();
