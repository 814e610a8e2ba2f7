import { ed25519 } from "@noble/curves/ed25519.js";
import { describe, expect, it } from "vitest";
import { concatBytes, toBase64, utf8 } from "../../bytes";
import { newKeyPair } from "../../lib/kt/testing/fakeKtLog";
import { cosignMessage, headMessage, verifyCosig, verifyHead } from "../../lib/kt/treeHead";
import { createBundleChecks } from "./bundleChecks";
import { type Ed25519, nativeEd25519Backend, nobleEd25519Backend } from "./ed25519";
import { ML_KEM_PUBLIC_BYTES } from "./keyRecords";
import { PQ_SIGNATURE_LABEL } from "./localKeys";

const hex = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16));

// Encodings of points of order 1, 2, 4 and 8.
const SMALL_ORDER_KEYS = [
  ["the neutral point", `01${"00".repeat(31)}`],
  ["the point of order 2", `ec${"ff".repeat(30)}7f`],
  ["a point of order 4", "00".repeat(32)],
  ["a point of order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"],
].map(([name, key]) => [name, hex(key as string)] as const);

/**
 * A signature that a verifier accepting small-order keys takes as valid for `message(attempt)`: R is a
 * small-order point and S zero, so no secret is needed. Returns the message it holds for.
 */
function forge(publicKey: Uint8Array, message: (attempt: number) => Uint8Array) {
  for (let attempt = 0; attempt < 64; attempt++) {
    for (const [, point] of SMALL_ORDER_KEYS) {
      const signature = concatBytes(point, new Uint8Array(32));
      if (ed25519.verify(signature, message(attempt), publicKey, { zip215: true }))
        return { signature, message: message(attempt), attempt };
    }
  }
  throw new Error("no forgery found");
}

const backends: [string, Ed25519][] = [
  ["noble", nobleEd25519Backend],
  ["webcrypto", nativeEd25519Backend(globalThis.crypto.subtle)],
];

describe.each(SMALL_ORDER_KEYS)("a signing key that is %s", (_, key) => {
  it.each(backends)("fails every signature with the %s backend", async (__, backend) => {
    const forged = forge(key, (attempt) => utf8(`any message ${attempt}`));
    expect(await backend.verify(key, forged.signature, forged.message)).toBe(false);
  });

  it.each(backends)("refuses a bundle's signed prekeys with the %s backend", async (__, backend) => {
    const checks = createBundleChecks(backend);
    const signed = forge(key, (attempt) => new Uint8Array(32).fill(attempt + 1));
    const pqKey = new Uint8Array(ML_KEM_PUBLIC_BYTES);
    const pq = forge(key, (attempt) => concatBytes(utf8(PQ_SIGNATURE_LABEL), pqKey.fill(attempt + 1)));
    const bundle = {
      identity_pubkey: toBase64(new Uint8Array(32).fill(9)),
      signing_pubkey: toBase64(key),
      signed_prekey: {
        key_id: 1,
        public_key: toBase64(signed.message),
        signature: toBase64(signed.signature),
      },
      pq_prekey: {
        key_id: 2,
        public_key: toBase64(pq.message.subarray(PQ_SIGNATURE_LABEL.length)),
        signature: toBase64(pq.signature),
      },
    };
    expect(await checks.verifySignedPrekey(bundle)).toBe(false);
    expect(await checks.validPqPrekey(bundle)).toBeUndefined();
  });

  it("is refused as the log's key and as a witness's key", () => {
    const root = new Uint8Array(32).fill(7);
    const head = (time: number) => ({ size: 1, root: toBase64(root), time, sig: "" });
    const signedHead = forge(key, (attempt) => headMessage(head(attempt + 1)));
    expect(verifyHead(key, { ...head(signedHead.attempt + 1), sig: toBase64(signedHead.signature) })).toBe(
      false,
    );

    const log = newKeyPair();
    const cosigned = forge(key, (attempt) => cosignMessage(log.publicKey, attempt + 1, root));
    const cosignature = {
      witness: toBase64(key),
      size: cosigned.attempt + 1,
      root: toBase64(root),
      sig: toBase64(cosigned.signature),
    };
    expect(verifyCosig(log.publicKey, cosignature)).toBe(false);
  });
});
