import type { SigningKey } from "./signingKey";

const HEAD_TAG = Buffer.from("zelk-kt-sth-v1", "ascii");
const COSIGN_TAG = Buffer.from("zelk-kt-cosign-v1", "ascii");

function u64(value: number): Buffer {
  const out = Buffer.alloc(8);
  out.writeBigUInt64BE(BigInt(value));
  return out;
}

export interface SignedHead {
  size: number;
  root: string;
  time: number;
  sig: string;
}

export interface WitnessCosignature {
  witness: string;
  size: number;
  root: string;
  sig: string;
}

export function signHead(logKey: SigningKey, size: number, root: Buffer, time: number): SignedHead {
  const message = Buffer.concat([HEAD_TAG, u64(size), root, u64(time)]);
  return { size, root: root.toString("base64"), time, sig: logKey.sign(message).toString("base64") };
}

export function cosignHead(
  witnessKey: SigningKey,
  logPublicKey: Buffer,
  size: number,
  root: Buffer,
): WitnessCosignature {
  const message = Buffer.concat([COSIGN_TAG, logPublicKey, u64(size), root]);
  return {
    witness: witnessKey.publicKey.toString("base64"),
    size,
    root: root.toString("base64"),
    sig: witnessKey.sign(message).toString("base64"),
  };
}
