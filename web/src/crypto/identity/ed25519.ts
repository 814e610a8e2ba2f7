import { concatBytes, fromCanonicalBase64Url } from "../../bytes";
import { importedKeys } from "../importedKeys";
import { nativeOrFallback } from "../nativeOrFallback";

/** Ed25519 over raw 32-byte seeds and public keys, as the stored formats keep them. */
export interface Ed25519 {
  readonly name: string;
  publicKey(seed: Uint8Array): Promise<Uint8Array>;
  sign(seed: Uint8Array, message: Uint8Array): Promise<Uint8Array>;
  /** False on any malformed input, never an exception. */
  verify(publicKey: Uint8Array, signature: Uint8Array, message: Uint8Array): Promise<boolean>;
}

/**
 * A key of small order (the neutral point and its few neighbours) "verifies" signatures that anyone can
 * make for any message; no honest key is one, so it is refused wherever a signing key is accepted.
 */
export async function isSmallOrderKey(publicKey: Uint8Array): Promise<boolean> {
  const { ed25519 } = await import("@noble/curves/ed25519.js");
  try {
    return ed25519.Point.fromBytes(publicKey).isSmallOrder();
  } catch {
    return false;
  }
}

// Callers that choose noble themselves (tests, benchmarks) import it from here.
export { nobleEd25519Backend } from "./nobleEd25519";

// RFC 8410 PKCS#8 prefix of an Ed25519 private key: WebCrypto imports seeds only in this form.
const PKCS8_PREFIX = new Uint8Array([
  0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20,
]);
const ALGORITHM = { name: "Ed25519" } as const;

export function nativeEd25519Backend(subtle: SubtleCrypto): Ed25519 {
  // A bundle's signing key checks two signatures, and a peer's key returns with each of its bundles.
  const verifyKeys = importedKeys(16);
  const importSeed = (seed: Uint8Array, extractable: boolean) =>
    subtle.importKey("pkcs8", concatBytes(PKCS8_PREFIX, seed) as BufferSource, ALGORITHM, extractable, [
      "sign",
    ]);
  return {
    name: "webcrypto",
    async publicKey(seed) {
      const jwk = await subtle.exportKey("jwk", await importSeed(seed, true));
      return fromCanonicalBase64Url(jwk.x ?? "");
    },
    async sign(seed, message) {
      return new Uint8Array(
        await subtle.sign(ALGORITHM, await importSeed(seed, false), message as BufferSource),
      );
    },
    async verify(publicKey, signature, message) {
      if (publicKey.length !== 32 || signature.length !== 64 || (await isSmallOrderKey(publicKey)))
        return false;
      try {
        const key = await verifyKeys(publicKey, () =>
          subtle.importKey("raw", publicKey as BufferSource, ALGORITHM, false, ["verify"]),
        );
        return await subtle.verify(ALGORITHM, key, signature as BufferSource, message as BufferSource);
      } catch {
        return false;
      }
    },
  };
}

// RFC 8032 section 7.1, test 2: seed, public key and the signature of the one-byte message 0x72.
const PROBE_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
const PROBE_PUBLIC = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
const PROBE_SIGNATURE =
  "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

function hex(text: string): Uint8Array {
  return Uint8Array.from(text.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16));
}

const sameBytes = (a: Uint8Array, b: Uint8Array) =>
  a.length === b.length && a.every((byte, i) => byte === b[i]);

async function probe(backend: Ed25519): Promise<boolean> {
  try {
    const message = new Uint8Array([0x72]);
    const [publicKey, signature] = await Promise.all([
      backend.publicKey(hex(PROBE_SEED)),
      backend.sign(hex(PROBE_SEED), message),
    ]);
    return (
      sameBytes(publicKey, hex(PROBE_PUBLIC)) &&
      sameBytes(signature, hex(PROBE_SIGNATURE)) &&
      (await backend.verify(publicKey, signature, message)) &&
      !(await backend.verify(publicKey, signature, new Uint8Array([0x73])))
    );
  } catch {
    return false;
  }
}

/** The native implementation when the platform has a working one, otherwise noble; chosen once. */
export const platformEd25519: () => Promise<Ed25519> = nativeOrFallback(nativeEd25519Backend, probe, () =>
  import("./nobleEd25519").then((module) => module.nobleEd25519Backend),
);

export const platformEd25519Backend: Ed25519 = {
  name: "platform",
  publicKey: async (seed) => (await platformEd25519()).publicKey(seed),
  sign: async (seed, message) => (await platformEd25519()).sign(seed, message),
  verify: async (publicKey, signature, message) =>
    (await platformEd25519()).verify(publicKey, signature, message),
};
