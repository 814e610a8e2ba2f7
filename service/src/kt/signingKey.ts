import { createPrivateKey, createPublicKey, generateKeyPairSync, type KeyObject, sign } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export interface SigningKey {
  /** The raw 32-byte Ed25519 public key. */
  publicKey: Buffer;
  sign(message: Buffer): Buffer;
}

function wrap(privateKey: KeyObject): SigningKey {
  const jwk = createPublicKey(privateKey).export({ format: "jwk" });
  return {
    publicKey: Buffer.from(jwk.x as string, "base64url"),
    sign: (message) => sign(null, message, privateKey),
  };
}

/**
 * An Ed25519 key kept as a PEM file in the data directory (owner-only), made on first use; with no data
 * directory the key lives only as long as the process (tests).
 */
export function loadOrCreateSigningKey(dataDir: string | undefined, fileName: string): SigningKey {
  if (!dataDir) return wrap(generateKeyPairSync("ed25519").privateKey);
  const path = join(dataDir, fileName);
  if (existsSync(path)) return wrap(createPrivateKey(readFileSync(path, "utf8")));
  mkdirSync(dataDir, { recursive: true });
  const { privateKey } = generateKeyPairSync("ed25519");
  writeFileSync(path, privateKey.export({ format: "pem", type: "pkcs8" }), { mode: 0o600, flag: "wx" });
  chmodSync(path, 0o600);
  return wrap(privateKey);
}
