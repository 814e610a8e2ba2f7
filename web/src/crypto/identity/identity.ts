import { serviceApi } from "../../api/catalogue";
import type { ApiSession } from "../../api/session";
import { checkOwnDeviceLog } from "../../lib/kt";
import {
  flushVault,
  startVaultOver,
  vaultGet,
  vaultReady,
  vaultRemove,
  vaultRemovePrefix,
  vaultSet,
  vaultState,
} from "../../vault/vault";
import { platformBackend as platformX25519 } from "../ratchet/x25519";
import { createBundleChecks } from "./bundleChecks";
import { platformEd25519Backend } from "./ed25519";
import {
  type KeyServiceCalls,
  publishAfterSignIn as publishWith,
  runPrekeyMaintenance,
} from "./keyPublishing";
import { createLocalKeys } from "./localKeys";

// The u-coordinate 9: X25519(k, base point) is the public key of k.
const BASE_POINT = new Uint8Array(32);
BASE_POINT[0] = 9;

/** This device's keys in the page's encrypted local store. */
const localKeys = createLocalKeys({
  store: { get: vaultGet, set: vaultSet, remove: vaultRemove, removePrefix: vaultRemovePrefix },
  storeReady: async () => {
    await vaultReady();
    const { status, setAside } = vaultState.getState();
    return setAside ? "set-aside" : status;
  },
  startOver: startVaultOver,
  randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
  x25519PublicKey: (privateKey) => platformX25519.shared(privateKey, BASE_POINT),
  ed25519: platformEd25519Backend,
});

export const {
  ensureIdentity,
  ensureSigningKey,
  loadPrekeys,
  savePrekeys,
  buildPrekeyBundle,
  topUpPrekeys,
  wipeKeyMaterial,
  resetIdentity,
} = localKeys;

export const { verifySignedPrekey, validPqPrekey, hasCapability } =
  createBundleChecks(platformEd25519Backend);

/**
 * The key uploads, each after the encrypted store has written what it holds: the store batches its
 * writes, and a key the service hands out but a reload lost could never be used again.
 */
function durableKeyCalls(session: ApiSession): KeyServiceCalls {
  const api = serviceApi(session);
  return {
    me: () => api.me(),
    putKeys: async (identityPubkey) => {
      await flushVault();
      return api.putKeys(identityPubkey);
    },
    putKeyBundle: async (bundle) => {
      await flushVault();
      return api.putKeyBundle(bundle);
    },
    keysStatus: () => api.keysStatus(),
  };
}

/** The sign-in step of the session store; `onRotation` empties the sealed-message caches. */
export function publishAfterSignIn(session: ApiSession, onRotation?: () => void) {
  return publishWith(localKeys, durableKeyCalls(session), onRotation);
}

/** Prekey upkeep while the main screen is shown; returns the stop function. */
export function startPrekeyMaintenance(session: ApiSession): () => void {
  return runPrekeyMaintenance(localKeys, durableKeyCalls(session), () => checkOwnDeviceLog(session));
}
