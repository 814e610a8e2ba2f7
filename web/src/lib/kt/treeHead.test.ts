import { ed25519 } from "@noble/curves/ed25519.js";
import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, toBase64 } from "../../bytes";
import { newKeyPair } from "./testing/fakeKtLog";
import {
  type Cosignature,
  cosignMessage,
  headMessage,
  type TreeHead,
  verifyCosig,
  verifyHead,
} from "./treeHead";

const log = newKeyPair();
const witness = newKeyPair();
const root = new Uint8Array(32).fill(7);

function signedHead(size: number, time: number): TreeHead {
  const head = { size, root: toBase64(root), time, sig: "" };
  return { ...head, sig: toBase64(ed25519.sign(headMessage(head), log.secret)) };
}

function flipBit(text: string, bit: number): string {
  const bytes = fromCanonicalBase64(text);
  bytes[bit >> 3] = (bytes[bit >> 3] as number) ^ (1 << (bit & 7));
  return toBase64(bytes);
}

describe("tree heads", () => {
  it("signs tag, 64-bit size, root and 64-bit time", () => {
    const message = headMessage({ size: 2 ** 40 + 3, root: toBase64(root), time: 258, sig: "" });
    expect(Array.from(message.slice(0, 14), (c) => String.fromCharCode(c)).join("")).toBe("zelk-kt-sth-v1");
    expect(Array.from(message.slice(14, 22))).toEqual([0, 0, 1, 0, 0, 0, 0, 3]);
    expect(Array.from(message.slice(54))).toEqual([0, 0, 0, 0, 0, 0, 1, 2]);
  });

  it("accepts a signed head and refuses every single-bit change to it", () => {
    const head = signedHead(5, 1_700_000_000_000);
    expect(verifyHead(log.publicKey, head)).toBe(true);
    for (const bit of [0, 9, 255, 511])
      expect(verifyHead(log.publicKey, { ...head, sig: flipBit(head.sig, bit) })).toBe(false);
    for (const bit of [0, 128, 255])
      expect(verifyHead(log.publicKey, { ...head, root: flipBit(head.root, bit) })).toBe(false);
    expect(verifyHead(log.publicKey, { ...head, size: 4 })).toBe(false);
    expect(verifyHead(log.publicKey, { ...head, time: head.time ^ 1 })).toBe(false);
    expect(verifyHead(witness.publicKey, head)).toBe(false);
  });

  it("refuses malformed heads without throwing", () => {
    const head = signedHead(5, 1);
    const broken: unknown[] = [
      { ...head, root: toBase64(new Uint8Array(31)) },
      { ...head, root: "not base64" },
      { ...head, sig: toBase64(new Uint8Array(63)) },
      { ...head, size: -1 },
      { ...head, size: 2 ** 64 },
      { ...head, time: "1" },
      null,
    ];
    for (const value of broken) expect(verifyHead(log.publicKey, value as TreeHead)).toBe(false);
  });
});

describe("cosignatures", () => {
  const cosig: Cosignature = {
    witness: toBase64(witness.publicKey),
    size: 5,
    root: toBase64(root),
    sig: toBase64(ed25519.sign(cosignMessage(log.publicKey, 5, root), witness.secret)),
  };

  it("accepts a witness's cosignature of this log's head and refuses any single-bit change", () => {
    expect(verifyCosig(log.publicKey, cosig)).toBe(true);
    expect(verifyCosig(witness.publicKey, cosig)).toBe(false);
    for (const bit of [0, 300, 511])
      expect(verifyCosig(log.publicKey, { ...cosig, sig: flipBit(cosig.sig, bit) })).toBe(false);
    expect(verifyCosig(log.publicKey, { ...cosig, root: flipBit(cosig.root, 3) })).toBe(false);
    expect(verifyCosig(log.publicKey, { ...cosig, witness: flipBit(cosig.witness, 3) })).toBe(false);
    expect(verifyCosig(log.publicKey, { ...cosig, size: 6 })).toBe(false);
    expect(verifyCosig(log.publicKey, { ...cosig, root: toBase64(new Uint8Array(33)) })).toBe(false);
  });
});
