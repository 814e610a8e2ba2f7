import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { fromCanonicalBase64, utf8 } from "../../bytes";
import type { KeyPairRecord } from "../ratchet/types";
import type { X25519 } from "../ratchet/x25519";

export const SEAL_KEY_INFO = "brontavel-seal-v1";
export const SECRET_V1_INFO = "brontavel-secret-v1";

export interface SealKeyDeps {
  /** This device's identity pair (base64 texts). */
  ownIdentity(): Promise<KeyPairRecord>;
  x25519: X25519;
}

export interface SealKeys {
  /** The key shared with the holder of `peerKey` for `context`; both sides derive the same one. */
  sealKey(peerKey: string, context: string): Promise<Uint8Array>;
  /** The key of the oldest secret chats' identity-key ciphertexts; never cached. */
  secretV1Key(peerKey: string, conversationId: string): Promise<Uint8Array>;
  clearSealKeyCache(): void;
}

export function createSealKeys(deps: SealKeyDeps): SealKeys {
  const cache = new Map<string, Uint8Array>();
  // The identity the cached keys were derived with: a changed identity never reuses them, even when
  // no one told the cache to forget.
  let cachedFor: string | undefined;

  async function derive(peerKey: string, context: string, info: string) {
    const own = await deps.ownIdentity();
    const shared = await deps.x25519.shared(
      fromCanonicalBase64(own.privateKey),
      fromCanonicalBase64(peerKey),
      fromCanonicalBase64(own.publicKey),
    );
    return { own, key: hkdf(sha256, shared, sha256(utf8(context)), utf8(info), 32) };
  }

  async function sealKey(peerKey: string, context: string): Promise<Uint8Array> {
    const id = `${context}|${peerKey}`;
    const own = (await deps.ownIdentity()).publicKey;
    if (own !== cachedFor) {
      cache.clear();
      cachedFor = own;
    }
    const known = cache.get(id);
    if (known) return known;
    const derived = await derive(peerKey, context, SEAL_KEY_INFO);
    // Only kept when the identity did not change while deriving.
    if (derived.own.publicKey === cachedFor) cache.set(id, derived.key);
    return derived.key;
  }

  return {
    sealKey,
    secretV1Key: async (peerKey, conversationId) =>
      (await derive(peerKey, conversationId, SECRET_V1_INFO)).key,
    clearSealKeyCache() {
      cache.clear();
      cachedFor = undefined;
    },
  };
}
