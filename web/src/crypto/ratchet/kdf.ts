import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { concatBytes, fromCanonicalBase64, utf8 } from "../../bytes";

export const INITIAL_SECRET_LABEL = "ZelkX3DH";
export const ROOT_STEP_LABEL = "ZelkRatchet";
export const HEADER_BINDING_TAG = "ZelkDRv2";

const ZERO_SALT = new Uint8Array(32);
const MESSAGE_KEY_BYTE = new Uint8Array([0x01]);
const NEXT_CHAIN_BYTE = new Uint8Array([0x02]);

/** New root key and chain key from the current root key and a DH output. */
export function rootStep(rootKey: Uint8Array, dhOutput: Uint8Array): [root: Uint8Array, chain: Uint8Array] {
  const out = hkdf(sha256, dhOutput, rootKey, utf8(ROOT_STEP_LABEL), 64);
  return [out.slice(0, 32), out.slice(32, 64)];
}

/** Message key and next chain key of a chain key. */
export function chainStep(chainKey: Uint8Array): [messageKey: Uint8Array, next: Uint8Array] {
  return [hmac(sha256, chainKey, MESSAGE_KEY_BYTE), hmac(sha256, chainKey, NEXT_CHAIN_BYTE)];
}

/** The agreement's shared secret from the DH outputs in order, then the ML-KEM secret when there is one. */
export function initialSecret(dhOutputs: Uint8Array[], pqSecret?: Uint8Array): Uint8Array {
  const material = concatBytes(...dhOutputs, ...(pqSecret ? [pqSecret] : []));
  return hkdf(sha256, material, ZERO_SALT, utf8(INITIAL_SECRET_LABEL), 32);
}

function writeUint32(target: Uint8Array, offset: number, value: number): void {
  new DataView(target.buffer, target.byteOffset, target.byteLength).setUint32(offset, value, false);
}

export function messageNonce(n: number): Uint8Array {
  const nonce = new Uint8Array(12);
  writeUint32(nonce, 8, n);
  return nonce;
}

/** Associated data that binds a header to its message in the header-binding form. */
export function headerAad(dh: string, pn: number, n: number): Uint8Array {
  let key: Uint8Array;
  try {
    key = fromCanonicalBase64(dh);
  } catch {
    throw new Error("bad ratchet dh key");
  }
  if (key.length !== 32) throw new Error("bad ratchet dh key");
  const aad = new Uint8Array(48);
  aad.set(utf8(HEADER_BINDING_TAG), 0);
  aad.set(key, 8);
  writeUint32(aad, 40, pn);
  writeUint32(aad, 44, n);
  return aad;
}

export function sealMessage(
  messageKey: Uint8Array,
  n: number,
  plaintext: Uint8Array,
  aad?: Uint8Array,
): Uint8Array {
  return chacha20poly1305(messageKey, messageNonce(n), aad).encrypt(plaintext);
}

export function openMessageBytes(
  messageKey: Uint8Array,
  n: number,
  ciphertext: Uint8Array,
  aad?: Uint8Array,
): Uint8Array {
  return chacha20poly1305(messageKey, messageNonce(n), aad).decrypt(ciphertext);
}
