// X25519 in JavaScript (noble): the fallback where the platform has no working X25519. A chunk of its
// own, so pages whose platform has one never download it.
import { x25519 } from "@noble/curves/ed25519.js";
import type { X25519 } from "./x25519";

const KEY_BYTES = 32;

export const nobleBackend: X25519 = {
  name: "noble",
  async generate() {
    const privateKey = x25519.utils.randomSecretKey();
    return { privateKey, publicKey: x25519.getPublicKey(privateKey) };
  },
  async shared(privateKey, publicKey) {
    if (privateKey.length !== KEY_BYTES || publicKey.length !== KEY_BYTES) {
      throw new Error("X25519 key must be 32 bytes");
    }
    return x25519.getSharedSecret(privateKey, publicKey);
  },
};
