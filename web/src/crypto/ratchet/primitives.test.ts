import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { ed25519 } from "@noble/curves/ed25519.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { describe, expect, it } from "vitest";
import { concatBytes, fromCanonicalBase64, toBase64, utf8 } from "../../bytes";
import {
  chainStep,
  headerAad,
  initialSecret,
  messageNonce,
  openMessageBytes,
  rootStep,
  sealMessage,
} from "./kdf";
import { nativeBackend, nobleBackend } from "./x25519";

const hex = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16));
const toHex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
const subtle = globalThis.crypto.subtle;

describe("X25519 (RFC 7748 section 6.1) on both backends", () => {
  const alicePriv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const bobPub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

  for (const backend of [nobleBackend, nativeBackend(subtle)]) {
    it(`${backend.name}: shared secret, key generation and low-order rejection`, async () => {
      expect(toHex(await backend.shared(alicePriv, bobPub))).toBe(shared);
      const a = await backend.generate();
      const b = await backend.generate();
      const expected = toHex(await nobleBackend.shared(b.privateKey, a.publicKey));
      expect(toHex(await backend.shared(a.privateKey, b.publicKey))).toBe(expected);
      expect(toHex(await backend.shared(b.privateKey, a.publicKey, b.publicKey))).toBe(expected);
      // A wrong own public key does not change the result.
      const c = await nobleBackend.generate();
      expect(toHex(await backend.shared(c.privateKey, a.publicKey, b.publicKey))).toBe(
        toHex(await nobleBackend.shared(c.privateKey, a.publicKey)),
      );
      // The zero point gives an all-zero output, which is refused.
      await expect(backend.shared(alicePriv, new Uint8Array(32))).rejects.toThrow(
        "invalid private or public key received",
      );
      await expect(backend.shared(alicePriv, new Uint8Array(31))).rejects.toThrow();
    });
  }
});

describe("a platform that refuses some valid keys", () => {
  // Refuses every operation, as the desktop web view does for about one key or result in 256.
  const refusing = new Proxy(subtle, {
    get: () => async () => {
      throw new DOMException("Data provided to an operation does not meet requirements", "DataError");
    },
  });

  it("answers with the fallback's results and errors", async () => {
    const backend = nativeBackend(refusing);
    const a = await backend.generate();
    const b = await nobleBackend.generate();
    expect(toHex(await backend.shared(a.privateKey, b.publicKey))).toBe(
      toHex(await nobleBackend.shared(b.privateKey, a.publicKey)),
    );
    await expect(backend.shared(a.privateKey, new Uint8Array(32))).rejects.toThrow(
      "invalid private or public key received",
    );
  });
});

describe("other primitives as used", () => {
  it("Ed25519 (RFC 8032 test 1) verifies the prekey signature form", () => {
    const seed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const signature = ed25519.sign(new Uint8Array(0), seed);
    expect(toHex(ed25519.getPublicKey(seed))).toBe(
      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
    );
    expect(toHex(signature)).toBe(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b",
    );
  });

  it("ChaCha20-Poly1305 (RFC 8439 section 2.8.2)", () => {
    const key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const nonce = hex("070000004041424344454647");
    const aad = hex("50515253c0c1c2c3c4c5c6c7");
    const text = utf8(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.",
    );
    const sealed = chacha20poly1305(key, nonce, aad).encrypt(text);
    expect(toHex(sealed.slice(0, 16))).toBe("d31a8d34648e60db7b86afbc53ef7ec2");
    expect(toHex(sealed.slice(-16))).toBe("1ae10b594f09e26a7e902ecbd0600691");
  });

  it("HKDF-SHA-256 (RFC 5869 test case 1)", () => {
    const okm = hkdf(
      sha256,
      hex("0b".repeat(22)),
      hex("000102030405060708090a0b0c"),
      hex("f0f1f2f3f4f5f6f7f8f9"),
      42,
    );
    expect(toHex(okm)).toBe(
      "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865",
    );
  });
});

async function webHkdf(ikm: Uint8Array, salt: Uint8Array, info: string, bytes: number) {
  const key = await subtle.importKey("raw", ikm as BufferSource, "HKDF", false, ["deriveBits"]);
  const bits = await subtle.deriveBits(
    { name: "HKDF", hash: "SHA-256", salt: salt as BufferSource, info: utf8(info) as BufferSource },
    key,
    bytes * 8,
  );
  return new Uint8Array(bits);
}

async function webHmac(key: Uint8Array, data: number) {
  const hmacKey = await subtle.importKey(
    "raw",
    key as BufferSource,
    { name: "HMAC", hash: "SHA-256" },
    false,
    ["sign"],
  );
  return new Uint8Array(await subtle.sign("HMAC", hmacKey, new Uint8Array([data])));
}

describe("ratchet building blocks against an independent implementation", () => {
  const rootKey = hex("11".repeat(32));
  const dhOut = hex("22".repeat(32));

  it("rootStep splits HKDF(salt root, info ZelkRatchet) into root and chain", async () => {
    const expected = await webHkdf(dhOut, rootKey, "ZelkRatchet", 64);
    const [root, chain] = rootStep(rootKey, dhOut);
    expect(toHex(concatBytes(root, chain))).toBe(toHex(expected));
  });

  it("chainStep is HMAC over 0x01 (message key) and 0x02 (next chain)", async () => {
    const [messageKey, next] = chainStep(rootKey);
    expect(toHex(messageKey)).toBe(toHex(await webHmac(rootKey, 1)));
    expect(toHex(next)).toBe(toHex(await webHmac(rootKey, 2)));
  });

  it("initialSecret concatenates DH outputs then the ML-KEM secret, with a zero salt", async () => {
    const outputs = [hex("01".repeat(32)), hex("02".repeat(32)), hex("03".repeat(32))];
    const pq = hex("04".repeat(32));
    const zero = new Uint8Array(32);
    expect(toHex(initialSecret(outputs, pq))).toBe(
      toHex(await webHkdf(concatBytes(...outputs, pq), zero, "ZelkX3DH", 32)),
    );
    expect(toHex(initialSecret(outputs))).toBe(
      toHex(await webHkdf(concatBytes(...outputs), zero, "ZelkX3DH", 32)),
    );
  });

  it("messageNonce and headerAad lay out big-endian counters", () => {
    expect(toHex(messageNonce(0x01020304))).toBe("000000000000000001020304");
    const dh = toBase64(hex("ab".repeat(32)));
    expect(toHex(headerAad(dh, 7, 0x0100))).toBe(
      `${toHex(utf8("ZelkDRv2"))}${"ab".repeat(32)}0000000700000100`,
    );
    for (const bad of [toBase64(new Uint8Array(31)), toBase64(new Uint8Array(33)), "not base64!"]) {
      expect(() => headerAad(bad, 0, 0)).toThrow("bad ratchet dh key");
    }
  });

  it("a message sealed with associated data opens only with the same data and number", () => {
    const key = hex("33".repeat(32));
    const aad = headerAad(toBase64(hex("ab".repeat(32))), 0, 5);
    const sealed = sealMessage(key, 5, utf8("merhaba"), aad);
    expect(openMessageBytes(key, 5, sealed, aad)).toEqual(utf8("merhaba"));
    expect(() => openMessageBytes(key, 6, sealed, aad)).toThrow();
    expect(() => openMessageBytes(key, 5, sealed)).toThrow();
  });

  it("base64 is standard and strict", () => {
    for (let length = 0; length < 70; length++) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 97 + length * 31) & 255);
      const text = toBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString("base64"));
      expect(fromCanonicalBase64(text)).toEqual(bytes);
    }
    expect(fromCanonicalBase64("AAE=")).toEqual(new Uint8Array([0, 1]));
    for (const bad of ["AAE", "AA E=", "AA-_", "A===", "AA=A", "=AAA", "ÿAAA", 5 as unknown as string]) {
      expect(() => fromCanonicalBase64(bad)).toThrow("malformed base64");
    }
  });
});
