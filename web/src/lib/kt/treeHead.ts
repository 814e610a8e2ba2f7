import { ed25519 } from "@noble/curves/ed25519.js";
import { concatBytes } from "@noble/hashes/utils.js";
import { fromCanonicalBase64 } from "../../bytes";

/** A tree head as the log signs it. */
export interface TreeHead {
  size: number;
  root: string;
  time: number;
  sig: string;
}

/** A witness's signature over a tree head it has seen. */
export interface Cosignature {
  witness: string;
  size: number;
  root: string;
  sig: string;
}

const encoder = new TextEncoder();
const HEAD_TAG = encoder.encode("zelk-kt-sth-v1");
const COSIGN_TAG = encoder.encode("zelk-kt-cosign-v1");

function uint64(value: unknown): Uint8Array {
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 0) throw new Error("bad uint64");
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(value));
  return out;
}

function hash32(text: unknown): Uint8Array {
  const bytes = fromCanonicalBase64(text as string);
  if (bytes.length !== 32) throw new Error("bad root");
  return bytes;
}

export function headMessage(head: TreeHead): Uint8Array {
  return concatBytes(HEAD_TAG, uint64(head.size), hash32(head.root), uint64(head.time));
}

export function cosignMessage(logPublicKey: Uint8Array, size: number, root: Uint8Array): Uint8Array {
  if (logPublicKey.length !== 32 || root.length !== 32) throw new Error("bad cosign input");
  return concatBytes(COSIGN_TAG, logPublicKey, uint64(size), root);
}

function verifySignature(sig: unknown, message: Uint8Array, publicKey: Uint8Array): boolean {
  const signature = fromCanonicalBase64(sig as string);
  // Strict RFC 8032 checks: a signature must have exactly one valid spelling.
  return signature.length === 64 && ed25519.verify(signature, message, publicKey, { zip215: false });
}

export function verifyHead(logPublicKey: Uint8Array, head: TreeHead): boolean {
  try {
    return verifySignature(head.sig, headMessage(head), logPublicKey);
  } catch {
    return false;
  }
}

export function verifyCosig(logPublicKey: Uint8Array, cosig: Cosignature): boolean {
  try {
    const message = cosignMessage(logPublicKey, cosig.size, hash32(cosig.root));
    return verifySignature(cosig.sig, message, fromCanonicalBase64(cosig.witness));
  } catch {
    return false;
  }
}
