import { ed25519, x25519 } from "@noble/curves/ed25519.js";
import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";
import { concatBytes, fromCanonicalBase64, toBase64, utf8 } from "../../../bytes";
import { PREKEYS_KEY } from "../../../vault/vaultedKeys";
import type { BundleChecks, KeyValueStore, LocalKeys, RatchetDeps } from "../deps";
import { createRatchet, type Ratchet } from "../ratchet";
import type { KeyPairRecord, PrekeyBundle, PrekeyStore } from "../types";
import { nobleBackend, type X25519 } from "../x25519";

/** Test stand-in for one device: its own store, identity, prekeys and published bundle. */
export interface FakeDevice {
  store: MemoryStore;
  identity: KeyPairRecord;
  ratchet: Ratchet;
  deps: RatchetDeps;
  /** A bundle as the service would hand it out, with one one-time prekey taken from the pool. */
  bundle(options?: { oneTime?: boolean; pq?: boolean; caps?: unknown }): PrekeyBundle;
  prekeys(): PrekeyStore;
}

export class MemoryStore implements KeyValueStore {
  readonly map = new Map<string, string>();
  get(key: string) {
    return this.map.get(key);
  }
  set(key: string, value: string) {
    this.map.set(key, value);
  }
  remove(key: string) {
    this.map.delete(key);
  }
}

function x25519Pair(): KeyPairRecord {
  const privateKey = x25519.utils.randomSecretKey();
  return { privateKey: toBase64(privateKey), publicKey: toBase64(x25519.getPublicKey(privateKey)) };
}

const PQ_LABEL = utf8("zelk-pq-prekey-v1");

export function hasCapability(caps: unknown, token: string): boolean {
  if (Array.isArray(caps)) return caps.includes(token);
  if (typeof caps === "string") return caps.split(",").some((piece) => piece.trim() === token);
  return false;
}

export const fakeBundleChecks: BundleChecks = {
  verifySignedPrekey(bundle) {
    try {
      const { signature } = bundle.signed_prekey;
      if (!signature || !bundle.signing_pubkey) return false;
      return ed25519.verify(
        fromCanonicalBase64(signature),
        fromCanonicalBase64(bundle.signed_prekey.public_key),
        fromCanonicalBase64(bundle.signing_pubkey),
      );
    } catch {
      return false;
    }
  },
  validPqPrekey(bundle) {
    try {
      const pq = bundle.pq_prekey;
      if (!pq?.public_key || !pq.signature || !bundle.signing_pubkey) return undefined;
      const key = fromCanonicalBase64(pq.public_key);
      if (key.length !== 1184) return undefined;
      const signed = concatBytes(PQ_LABEL, key);
      return ed25519.verify(
        fromCanonicalBase64(pq.signature),
        signed,
        fromCanonicalBase64(bundle.signing_pubkey),
      )
        ? pq
        : undefined;
    } catch {
      return undefined;
    }
  },
  hasCapability,
};

export function createFakeDevice(options: { x25519?: X25519; oneTimeCount?: number } = {}): FakeDevice {
  const store = new MemoryStore();
  const identity = x25519Pair();
  const signingSeed = ed25519.utils.randomSecretKey();
  const signingPub = ed25519.getPublicKey(signingSeed);
  const pqPair = ml_kem768.keygen();
  const oneTime = Array.from({ length: options.oneTimeCount ?? 5 }, (_, i) => ({
    id: 100 + i,
    ...x25519Pair(),
  }));
  const initial: PrekeyStore = {
    signed: { id: 1, ...x25519Pair() },
    oneTime,
    nextId: 100 + oneTime.length,
    pq: { id: 1, publicKey: toBase64(pqPair.publicKey), secretKey: toBase64(pqPair.secretKey) },
  };
  store.set(PREKEYS_KEY, JSON.stringify(initial));
  const keys: LocalKeys = {
    ensureIdentity: () => identity,
    loadPrekeys: () => {
      const text = store.get(PREKEYS_KEY);
      return text ? (JSON.parse(text) as PrekeyStore) : undefined;
    },
    savePrekeys: (prekeys) => store.set(PREKEYS_KEY, JSON.stringify(prekeys)),
  };
  const deps: RatchetDeps = {
    store,
    keys,
    bundles: fakeBundleChecks,
    x25519: options.x25519 ?? nobleBackend,
  };
  let handedOut = 0;
  return {
    store,
    identity,
    deps,
    ratchet: createRatchet(deps),
    prekeys: () => keys.loadPrekeys() as PrekeyStore,
    bundle(options = {}) {
      const { oneTime: withOneTime = true, pq = true } = options;
      const caps = "caps" in options ? options.caps : ["wsv2", "pq1", "dr2"];
      const signedPublic = fromCanonicalBase64(initial.signed.publicKey);
      const bundle: PrekeyBundle = {
        identity_pubkey: identity.publicKey,
        signing_pubkey: toBase64(signingPub),
        signed_prekey: {
          key_id: 1,
          public_key: initial.signed.publicKey,
          signature: toBase64(ed25519.sign(signedPublic, signingSeed)),
        },
        caps,
      };
      const next = initial.oneTime[handedOut];
      if (withOneTime && next) {
        handedOut += 1;
        bundle.one_time_prekey = { key_id: next.id, public_key: next.publicKey };
      }
      if (pq) {
        bundle.pq_prekey = {
          key_id: 1,
          public_key: toBase64(pqPair.publicKey),
          signature: toBase64(ed25519.sign(concatBytes(PQ_LABEL, pqPair.publicKey), signingSeed)),
        };
      }
      return bundle;
    },
  };
}
