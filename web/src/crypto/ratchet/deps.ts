import type { KeyPairRecord, PrekeyBundle, PrekeyStore, SignedKey } from "./types";
import type { X25519 } from "./x25519";

/** The encrypted local store as the ratchet uses it: synchronous reads and writes of texts. */
export interface KeyValueStore {
  get(key: string): string | null | undefined;
  set(key: string, value: string): void;
  remove(key: string): void;
}

/** This device's own key material. */
export interface LocalKeys {
  ensureIdentity(): KeyPairRecord | Promise<KeyPairRecord>;
  loadPrekeys(): PrekeyStore | null | undefined;
  savePrekeys(store: PrekeyStore): void;
}

/** Checks of another device's published bundle. */
export interface BundleChecks {
  verifySignedPrekey(bundle: PrekeyBundle): boolean | Promise<boolean>;
  validPqPrekey(bundle: PrekeyBundle): SignedKey | null | undefined | Promise<SignedKey | null | undefined>;
  hasCapability(caps: unknown, token: string): boolean;
}

export interface RatchetDeps {
  store: KeyValueStore;
  keys: LocalKeys;
  bundles: BundleChecks;
  x25519: X25519;
}
