import { serviceApi } from "../../api/catalogue";
import type { ApiSession } from "../../api/session";
import { checkOwnDeviceLog } from "../../lib/kt";
import { platformBackend as platformX25519 } from "../ratchet/x25519";
import { createBundleChecks } from "./bundleChecks";
import { platformEd25519Backend } from "./ed25519";
import {
  type KeyServiceCalls,
  publishAfterSignIn as publishWith,
  runPrekeyMaintenance,
} from "./keyPublishing";
import { createLocalKeys, type LocalKeyDependencies } from "./localKeys";

// The u-coordinate 9: X25519(k, base point) is the public key of k.
const BASE_POINT = new Uint8Array(32);
BASE_POINT[0] = 9;

/** The page's encrypted local store as this device's keys use it. */
export interface PageKeyStore {
  store: LocalKeyDependencies["store"];
  ready: LocalKeyDependencies["storeReady"];
  startOver: LocalKeyDependencies["startOver"];
  /** Writes out what the store holds (it batches its writes). */
  flush(): Promise<void>;
}

/** This device's keys over the page's encrypted local store, with the checks of other devices' bundles. */
export function createPageKeys(keyStore: PageKeyStore) {
  const localKeys = createLocalKeys({
    store: keyStore.store,
    storeReady: keyStore.ready,
    startOver: keyStore.startOver,
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    x25519PublicKey: (privateKey) => platformX25519.shared(privateKey, BASE_POINT),
    ed25519: platformEd25519Backend,
  });

  /**
   * The key uploads, each after the encrypted store has written what it holds: the store batches its
   * writes, and a key the service hands out but a reload lost could never be used again.
   */
  function durableKeyCalls(session: ApiSession): KeyServiceCalls {
    const api = serviceApi(session);
    return {
      me: () => api.me(),
      putKeys: async (identityPubkey) => {
        await keyStore.flush();
        return api.putKeys(identityPubkey);
      },
      putKeyBundle: async (bundle) => {
        await keyStore.flush();
        return api.putKeyBundle(bundle);
      },
      keysStatus: () => api.keysStatus(),
    };
  }

  return {
    ...localKeys,
    ...createBundleChecks(platformEd25519Backend),
    /** The sign-in step of the session store; `onRotation` empties the sealed-message caches. */
    publishAfterSignIn: (session: ApiSession, onRotation?: () => void) =>
      publishWith(localKeys, durableKeyCalls(session), onRotation),
    /** Prekey upkeep while the main screen is shown; returns the stop function. */
    startPrekeyMaintenance: (session: ApiSession): (() => void) =>
      runPrekeyMaintenance(localKeys, durableKeyCalls(session), () => checkOwnDeviceLog(session)),
  };
}

export type PageKeys = ReturnType<typeof createPageKeys>;
