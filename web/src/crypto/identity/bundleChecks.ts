import { concatBytes, fromCanonicalBase64, utf8 } from "../../bytes";
import type { PrekeyBundle, SignedKey } from "../ratchet/types";
import type { Ed25519 } from "./ed25519";
import { ML_KEM_PUBLIC_BYTES } from "./keyRecords";
import { PQ_SIGNATURE_LABEL } from "./localKeys";

/** Checks of bundles other devices publish; they answer false or nothing, never throw. */
export function createBundleChecks(ed25519: Ed25519) {
  async function verified(
    signingKey: unknown,
    signature: unknown,
    message: () => Uint8Array,
  ): Promise<boolean> {
    if (typeof signingKey !== "string" || typeof signature !== "string" || !signingKey || !signature)
      return false;
    try {
      return await ed25519.verify(fromCanonicalBase64(signingKey), fromCanonicalBase64(signature), message());
    } catch {
      return false;
    }
  }

  async function verifySignedPrekey(bundle: PrekeyBundle): Promise<boolean> {
    const signed = bundle?.signed_prekey;
    return verified(bundle?.signing_pubkey, signed?.signature, () => fromCanonicalBase64(signed.public_key));
  }

  async function validPqPrekey(bundle: PrekeyBundle): Promise<SignedKey | undefined> {
    const pq = bundle?.pq_prekey;
    if (!pq || typeof pq.public_key !== "string" || !pq.public_key) return undefined;
    let publicKey: Uint8Array;
    try {
      publicKey = fromCanonicalBase64(pq.public_key);
    } catch {
      return undefined;
    }
    if (publicKey.length !== ML_KEM_PUBLIC_BYTES) return undefined;
    const ok = await verified(bundle.signing_pubkey, pq.signature, () =>
      concatBytes(utf8(PQ_SIGNATURE_LABEL), publicKey),
    );
    return ok ? pq : undefined;
  }

  return { verifySignedPrekey, validPqPrekey, hasCapability };
}

/** `caps` is a list of tokens or one comma-separated text; anything else means none. */
export function hasCapability(caps: unknown, token: string): boolean {
  if (Array.isArray(caps)) return caps.includes(token);
  if (typeof caps === "string") return caps.split(",").some((piece) => piece.trim() === token);
  return false;
}
