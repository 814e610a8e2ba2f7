// Ed25519 in JavaScript (noble): the fallback where the platform has no working Ed25519. A chunk of its
// own, so pages whose platform has one never download it.
import { ed25519 } from "@noble/curves/ed25519.js";
import type { Ed25519 } from "./ed25519";

export const nobleEd25519Backend: Ed25519 = {
  name: "noble",
  publicKey: async (seed) => ed25519.getPublicKey(seed),
  sign: async (seed, message) => ed25519.sign(message, seed),
  async verify(publicKey, signature, message) {
    try {
      // Strict reading: refuses small-order keys and non-canonical encodings, as the native one does.
      return ed25519.verify(signature, message, publicKey, { zip215: false });
    } catch {
      return false;
    }
  },
};
