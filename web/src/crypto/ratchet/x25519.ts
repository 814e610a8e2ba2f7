import { concatBytes, fromCanonicalBase64Url, isAllZero, toBase64Url } from "../../bytes";
import { importedKeys } from "../importedKeys";
import { nativeOrFallback } from "../nativeOrFallback";

/** Raw 32-byte X25519 keys, as the stored formats keep them. */
export interface X25519Pair {
  publicKey: Uint8Array;
  privateKey: Uint8Array;
}

/** X25519 as the ratchet uses it; async because the platform's native implementation is. */
export interface X25519 {
  readonly name: string;
  generate(): Promise<X25519Pair>;
  /** `ownPublicKey`, when the caller has it, lets the platform import the private key faster. */
  shared(privateKey: Uint8Array, publicKey: Uint8Array, ownPublicKey?: Uint8Array): Promise<Uint8Array>;
}

const LOW_ORDER = "invalid private or public key received";

function checkKeyLength(key: Uint8Array): void {
  if (key.length !== 32) throw new Error("X25519 key must be 32 bytes");
}

// Callers that choose noble themselves (tests, benchmarks) import it from here.
export { nobleBackend } from "./nobleX25519";

const loadNoble = () => import("./nobleX25519").then((module) => module.nobleBackend);

// RFC 8410 PKCS#8 prefix of an X25519 private key: WebCrypto imports private keys only in this form.
const PKCS8_PREFIX = new Uint8Array([
  0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x04, 0x22, 0x04, 0x20,
]);
const ALGORITHM = { name: "X25519" } as const;
const CACHED_KEYS = 64;

/** The platform's X25519 (WebCrypto); the ratchet's cost is dominated by these operations. */
export function nativeBackend(subtle: SubtleCrypto): X25519 {
  // Imported keys are reused: a fresh ratchet key is used again at the next step, and the other side's
  // key twice in one step. Each import costs about as much as the agreement itself.
  const privateKeys = importedKeys(CACHED_KEYS);
  const publicKeys = importedKeys(CACHED_KEYS);
  const importPkcs8 = (raw: Uint8Array) =>
    subtle.importKey("pkcs8", concatBytes(PKCS8_PREFIX, raw) as BufferSource, ALGORITHM, false, [
      "deriveBits",
    ]);
  // Some platforms parse a JWK several times faster than PKCS#8; one refusal falls back for good.
  let jwkRefused = false;
  const importJwk = (raw: Uint8Array, ownPublic: Uint8Array) =>
    subtle
      .importKey(
        "jwk",
        { kty: "OKP", crv: "X25519", d: toBase64Url(raw), x: toBase64Url(ownPublic) },
        ALGORITHM,
        false,
        ["deriveBits"],
      )
      .catch(() => {
        jwkRefused = true;
        return importPkcs8(raw);
      });
  const importPrivate = (raw: Uint8Array, ownPublic?: Uint8Array) =>
    privateKeys(raw, () =>
      ownPublic?.length === 32 && !jwkRefused ? importJwk(raw, ownPublic) : importPkcs8(raw),
    );
  const importPublic = (raw: Uint8Array) =>
    publicKeys(raw, () => subtle.importKey("raw", raw as BufferSource, ALGORITHM, false, []));
  // A platform may refuse valid keys (the desktop web view fails about one key or result in 256), so
  // any refusal is answered by noble, which gives the same result or the proper error.
  async function freshPair(): Promise<X25519Pair> {
    try {
      const pair = (await subtle.generateKey(ALGORITHM, true, ["deriveBits"])) as CryptoKeyPair;
      const jwk = await subtle.exportKey("jwk", pair.privateKey);
      if (!jwk.d || !jwk.x) throw new Error("X25519 key export failed");
      const privateKey = fromCanonicalBase64Url(jwk.d);
      const publicKey = fromCanonicalBase64Url(jwk.x);
      if (privateKey.length !== 32 || publicKey.length !== 32) throw new Error("X25519 key export failed");
      privateKeys(privateKey, () => Promise.resolve(pair.privateKey));
      return { privateKey, publicKey };
    } catch {
      return (await loadNoble()).generate();
    }
  }
  // One pair is made ahead, so a ratchet step waits only for its agreements.
  let spare: Promise<X25519Pair> | undefined;
  return {
    name: "webcrypto",
    generate() {
      const next = spare ?? freshPair();
      spare = freshPair();
      return next;
    },
    async shared(privateKey, publicKey, ownPublicKey) {
      checkKeyLength(privateKey);
      checkKeyLength(publicKey);
      let secret: Uint8Array;
      try {
        const [own, other] = await Promise.all([
          importPrivate(privateKey, ownPublicKey),
          importPublic(publicKey),
        ]);
        secret = new Uint8Array(await subtle.deriveBits({ name: "X25519", public: other }, own, 256));
      } catch {
        return (await loadNoble()).shared(privateKey, publicKey);
      }
      if (isAllZero(secret)) throw new Error(LOW_ORDER);
      return secret;
    },
  };
}

// RFC 7748 section 6.1: Alice's private key, Bob's public key and their shared secret.
const PROBE_PRIVATE = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
const PROBE_PUBLIC = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
const PROBE_SHARED = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

function hex(text: string): Uint8Array {
  return Uint8Array.from(text.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16));
}

async function probe(backend: X25519): Promise<boolean> {
  try {
    const secret = await backend.shared(hex(PROBE_PRIVATE), hex(PROBE_PUBLIC));
    const generated = await backend.generate();
    return (
      secret.every((byte, i) => byte === hex(PROBE_SHARED)[i]) &&
      generated.privateKey.length === 32 &&
      generated.publicKey.length === 32
    );
  } catch {
    return false;
  }
}

/** The native implementation when the platform has a working one, otherwise noble; chosen once. */
export const platformX25519: () => Promise<X25519> = nativeOrFallback(nativeBackend, probe, loadNoble);

/** Delegates to the backend `platformX25519` settles on, so callers need not wait for the choice. */
export const platformBackend: X25519 = {
  name: "platform",
  generate: async () => (await platformX25519()).generate(),
  shared: async (privateKey, publicKey, ownPublicKey) =>
    (await platformX25519()).shared(privateKey, publicKey, ownPublicKey),
};
