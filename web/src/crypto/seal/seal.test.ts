import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { x25519 } from "@noble/curves/ed25519.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { describe, expect, it, vi } from "vitest";
import { concatBytes, fromCanonicalBase64, fromUtf8, toBase64, utf8 } from "../../bytes";
import type { DeviceKeyRecord } from "../envelope/envelopeDeps";
import { SenderMismatchError } from "../envelope/errors";
import { SECRET_KEY_NOT_READY } from "../envelope/notices";
import { senderKeyCheck } from "../envelope/senderKeyCheck";
import type { EnvelopeConversation, EnvelopeSession, SealKey } from "../envelope/types";
import type { KeyPairRecord } from "../ratchet/types";
import { nobleBackend, type X25519 } from "../ratchet/x25519";
import { createLegacyForms, type LegacyFormDeps } from "./legacyForms";
import { isStaticSeal } from "./staticSeal";

const hex = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16));

function pairOf(privateHex: string): KeyPairRecord {
  const privateKey = hex(privateHex);
  return { privateKey: toBase64(privateKey), publicKey: toBase64(x25519.getPublicKey(privateKey)) };
}

// Fixed identities: the private keys of RFC 7748 section 6.1, and one more.
const ALICE = pairOf("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const BOB = pairOf("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const BOB_OLD = pairOf("a8abababababababababababababababababababababababababababababab6b");

interface TestDevice {
  session: EnvelopeSession;
  identity: KeyPairRecord;
  forms: ReturnType<typeof createLegacyForms>;
  derivations: () => number;
}

/** A device key record as the device list shows it (only what the checks read). */
const listing = (deviceId: string, pair: KeyPairRecord) =>
  ({ device_id: deviceId, identity_pubkey: pair.publicKey }) as DeviceKeyRecord;

const DEVICE_LISTS: Record<string, DeviceKeyRecord[]> = {
  alice: [listing("a1", ALICE)],
  bob: [listing("b1", BOB), listing("b2", BOB_OLD)],
};

/** One device with its own identity; the log vouches for every listed key unless told otherwise. */
function device(
  userId: string,
  deviceId: string,
  identity: KeyPairRecord,
  overrides: Partial<LegacyFormDeps> = {},
): TestDevice {
  let derivations = 0;
  const counting: X25519 = {
    name: "counting",
    generate: nobleBackend.generate,
    shared: (privateKey, publicKey) => {
      derivations += 1;
      return nobleBackend.shared(privateKey, publicKey);
    },
  };
  const current = { session: { access_token: "t", user: { id: userId }, device_id: deviceId }, identity };
  const forms = createLegacyForms({
    ratchet: { hasSession: () => false, initiateSession: vi.fn(), ratchetEncrypt: vi.fn() },
    ownIdentity: async () => current.identity,
    x25519: counting,
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    fetchBundle: async () => undefined,
    fetchDeviceKeys: async (_session, user) => DEVICE_LISTS[user] ?? [],
    verifyDeviceBinding: async () => true,
    isCurrentSession: () => true,
    ...overrides,
  });
  return Object.assign(current, { forms, derivations: () => derivations });
}

const sealKey = (userId: string, deviceId: string, identity: KeyPairRecord): SealKey => ({
  user_id: userId,
  device_id: deviceId,
  identity_pubkey: identity.publicKey,
  live: true,
  v2: false,
});

function secretChat(fields: Partial<EnvelopeConversation>): EnvelopeConversation {
  return { id: "chat-1", type: "secret", ...fields };
}

function decodeMulti(text: string) {
  return JSON.parse(fromUtf8(fromCanonicalBase64(text.slice("WSv1G.".length))));
}

function encodeMulti(seal: unknown) {
  return `WSv1G.${toBase64(utf8(JSON.stringify(seal)))}`;
}

describe("static seals between two devices", () => {
  it('"WSv1." opens for the peer and for the sender, with the key both sides derive', async () => {
    const alice = device("alice", "a1", ALICE);
    const bob = device("bob", "b1", BOB);
    const fromAlice = secretChat({ peer: { id: "bob", identity_pubkey: BOB.publicKey } });
    const fromBob = secretChat({ peer: { id: "alice", identity_pubkey: ALICE.publicKey } });

    const sealed = await alice.forms.sealStatic("merhaba ğüş", fromAlice, alice.session);
    expect(sealed.startsWith("WSv1.")).toBe(true);
    expect(isStaticSeal(sealed)).toBe(true);
    expect(await bob.forms.openStatic(sealed, fromBob, "bob", "b1", undefined)).toBe("merhaba ğüş");
    expect(await alice.forms.openStatic(sealed, fromAlice, "alice", "a1", undefined)).toBe("merhaba ğüş");

    // A seal made by hand from the two identity keys, as another client would make it.
    const shared = x25519.getSharedSecret(
      fromCanonicalBase64(BOB.privateKey),
      fromCanonicalBase64(ALICE.publicKey),
    );
    const key = hkdf(sha256, shared, sha256(utf8("chat-1")), utf8("brontavel-seal-v1"), 32);
    const nonce = new Uint8Array(12).fill(7);
    const byHand = `WSv1.${toBase64(concatBytes(nonce, chacha20poly1305(key, nonce).encrypt(utf8("elle"))))}`;
    expect(await alice.forms.openStatic(byHand, fromAlice, "alice", "a1", undefined)).toBe("elle");
  });

  it('"WSv1G." lists wraps under device and user ids with "_self" last, and opens for each listed key', async () => {
    const alice = device("alice", "a1", ALICE);
    const bob = device("bob", "b1", BOB);
    const conversation = secretChat({
      peer: { id: "bob", identity_pubkey: BOB.publicKey },
      seal_keys: [sealKey("alice", "a1", ALICE), sealKey("bob", "b1", BOB), sealKey("bob", "b2", BOB_OLD)],
    });
    const sealed = await alice.forms.sealStatic("grup metni", conversation, alice.session);
    const decoded = decodeMulti(sealed);
    expect(Object.keys(decoded)).toEqual(["n", "c", "w"]);
    expect(Object.keys(decoded.w)).toEqual(["a1", "alice", "b1", "bob", "b2", "_self"]);
    expect(decoded.w._self).toBe(ALICE.publicKey);
    // The user id answers for the user's first listed key.
    expect(decoded.w.bob).toBe(decoded.w.b1);

    const check = senderKeyCheck(conversation, "bob", "alice");
    expect(await bob.forms.openStatic(sealed, conversation, "bob", "b1", check)).toBe("grup metni");
    const bobOld = device("bob", "b2", BOB_OLD);
    expect(await bobOld.forms.openStatic(sealed, conversation, "bob", "b2", check)).toBe("grup metni");
    // A device not listed at all reaches the user's wrap, made for the user's first key.
    expect(await device("bob", "b9", BOB).forms.openStatic(sealed, conversation, "bob", "b9", check)).toBe(
      "grup metni",
    );
    expect(await alice.forms.openStatic(sealed, conversation, "alice", "a1", undefined)).toBe("grup metni");
  });

  it("falls back to the user wrap when the device's wrap was made for another key", async () => {
    const alice = device("alice", "a1", ALICE);
    // Listed when b1 still had its old key; the user-wide entry carries the key b1 holds now.
    const conversation = secretChat({
      seal_keys: [sealKey("bob", "bob", BOB), sealKey("bob", "b1", BOB_OLD), sealKey("alice", "a1", ALICE)],
    });
    const sealed = await alice.forms.sealStatic("yedek", conversation, alice.session);
    expect(Object.keys(decodeMulti(sealed).w)).toEqual(["bob", "b1", "a1", "alice", "_self"]);
    const bob = device("bob", "b1", BOB);
    const check = senderKeyCheck(conversation, "bob", "alice");
    expect(await bob.forms.openStatic(sealed, conversation, "bob", "b1", check)).toBe("yedek");
  });

  it('refuses a "_self" not listed for the sender even though the wrap opens', async () => {
    const alice = device("alice", "a1", ALICE);
    const bob = device("bob", "b1", BOB);
    const asSealed = secretChat({ seal_keys: [sealKey("alice", "a1", ALICE), sealKey("bob", "b1", BOB)] });
    const sealed = await alice.forms.sealStatic("sahte", asSealed, alice.session);
    // Bob's view lists another key for Alice: the seal's sender key is not hers.
    const bobView = secretChat({ seal_keys: [sealKey("alice", "a1", BOB_OLD), sealKey("bob", "b1", BOB)] });
    const check = senderKeyCheck(bobView, "bob", "alice");
    await expect(bob.forms.openStatic(sealed, bobView, "bob", "b1", check)).rejects.toBeInstanceOf(
      SenderMismatchError,
    );
    expect(await bob.forms.openStatic(sealed, bobView, "bob", "b1", undefined)).toBe("sahte");
  });

  it("member form: wraps under member ids, this user's own record included", async () => {
    const alice = device("alice", "a1", ALICE);
    const conversation = secretChat({
      members: [
        { id: "alice", identity_pubkey: ALICE.publicKey },
        { id: "bob", identity_pubkey: BOB.publicKey },
        { id: "carol", identity_pubkey: null },
      ],
    });
    const sealed = await alice.forms.sealStatic("üyeler", conversation, alice.session);
    expect(Object.keys(decodeMulti(sealed).w)).toEqual(["bob", "alice", "_self"]);
    const bob = device("bob", "b1", BOB);
    expect(await bob.forms.openStatic(sealed, conversation, "bob", "b1", undefined)).toBe("üyeler");
    expect(await alice.forms.openStatic(sealed, conversation, "alice", "a1", undefined)).toBe("üyeler");
  });

  it.each([
    [
      "no wrap for this user or device",
      (seal: { w: Record<string, string> }) => delete seal.w.bob,
      "no wrap",
    ],
    ["no sender key", (seal: { w: Record<string, string> }) => delete seal.w._self, "no sender"],
  ])("fails to open with %s", async (_name, tamper, message) => {
    const alice = device("alice", "a1", ALICE);
    const conversation = secretChat({
      members: [
        { id: "alice", identity_pubkey: ALICE.publicKey },
        { id: "bob", identity_pubkey: BOB.publicKey },
      ],
    });
    const seal = decodeMulti(await alice.forms.sealStatic("x", conversation, alice.session));
    tamper(seal);
    const bob = device("bob", "b1", BOB);
    await expect(
      bob.forms.openStatic(encodeMulti(seal), conversation, "bob", "b1", undefined),
    ).rejects.toThrow(message);
  });

  it('"WSv1." without the peer\'s key fails instead of showing the sealed text', async () => {
    const bob = device("bob", "b1", BOB);
    await expect(
      bob.forms.openStatic("WSv1.AAAA", secretChat({ peer: { id: "alice" } }), "bob", "b1", undefined),
    ).rejects.toThrow("no peer key");
  });

  it("opens the oldest identity-key ciphertexts", async () => {
    const bob = device("bob", "b1", BOB);
    const shared = x25519.getSharedSecret(
      fromCanonicalBase64(ALICE.privateKey),
      fromCanonicalBase64(BOB.publicKey),
    );
    const key = hkdf(sha256, shared, sha256(utf8("chat-1")), utf8("brontavel-secret-v1"), 32);
    const nonce = new Uint8Array(12).fill(3);
    const ciphertext = toBase64(concatBytes(nonce, chacha20poly1305(key, nonce).encrypt(utf8("en eski"))));
    expect(await bob.forms.openSecretV1(ALICE.publicKey, ciphertext, "chat-1")).toBe("en eski");
    await expect(bob.forms.openSecretV1(ALICE.publicKey, ciphertext, "chat-2")).rejects.toThrow();
  });
});

describe("what may be sealed", () => {
  it("a group gets no static seal and the older path refuses it, whatever the text looks like", async () => {
    const alice = device("alice", "a1", ALICE);
    const group: EnvelopeConversation = {
      id: "g",
      type: "group",
      encrypted: true,
      members: [
        { id: "alice", identity_pubkey: ALICE.publicKey },
        { id: "bob", identity_pubkey: BOB.publicKey },
      ],
      seal_keys: [sealKey("alice", "a1", ALICE), sealKey("bob", "b1", BOB)],
    };
    expect(await alice.forms.sealStatic("grup", group, alice.session)).toBe("grup");
    for (const text of ["grup", "WSv1.görünüşte mühürlü"]) {
      await expect(alice.forms.sealLegacy(text, group, alice.session)).rejects.toThrow(SECRET_KEY_NOT_READY);
    }
    await expect(
      alice.forms.sealLegacy("x", secretChat({ peer: { id: "bob" } }), alice.session),
    ).rejects.toThrow(SECRET_KEY_NOT_READY);
    expect(await alice.forms.sealLegacy("açık", { id: "d", type: "direct" }, alice.session)).toEqual({
      body: "açık",
    });
  });

  it("checks every key but this device's own against the log and refuses when the log contradicts one", async () => {
    const checked: { userId: string; device_id: string; identity_pubkey: string }[] = [];
    let contradicted = "";
    const alice = device("alice", "a1", ALICE, {
      verifyDeviceBinding: async (_session, userId, record) => {
        checked.push({ userId, device_id: record.device_id, identity_pubkey: record.identity_pubkey });
        return record.identity_pubkey !== contradicted;
      },
      fetchDeviceKeys: async (_session, userId) => (userId === "bob" ? [listing("b1", BOB)] : []),
    });
    const listed = secretChat({ seal_keys: [sealKey("alice", "a1", ALICE), sealKey("bob", "b1", BOB)] });
    expect(isStaticSeal(await alice.forms.sealStatic("x", listed, alice.session))).toBe(true);
    expect(checked).toEqual([{ userId: "bob", device_id: "b1", identity_pubkey: BOB.publicKey }]);

    // Only the peer's key: its device is looked up in the device list.
    const paired = secretChat({ peer: { id: "bob", identity_pubkey: BOB.publicKey } });
    expect(isStaticSeal(await alice.forms.sealStatic("x", paired, alice.session))).toBe(true);

    contradicted = BOB.publicKey;
    alice.forms.renewConnectionScope();
    for (const conversation of [listed, paired]) {
      await expect(alice.forms.sealStatic("x", conversation, alice.session)).rejects.toThrow(
        SECRET_KEY_NOT_READY,
      );
    }
    // A key that no device of the peer lists cannot be checked at all.
    const unlisted = secretChat({ peer: { id: "bob", identity_pubkey: BOB_OLD.publicKey } });
    contradicted = "";
    await expect(alice.forms.sealStatic("x", unlisted, alice.session)).rejects.toThrow(SECRET_KEY_NOT_READY);
  });

  it("after an identity change no key of the old identity is reused", async () => {
    const bob = device("bob", "b1", BOB);
    const conversation = secretChat({ peer: { id: "alice", identity_pubkey: ALICE.publicKey } });
    await bob.forms.sealKey(ALICE.publicKey, "chat-1");
    await bob.forms.sealKey(ALICE.publicKey, "chat-1");
    expect(bob.derivations()).toBe(1);

    bob.forms.clearSealKeyCache();
    await bob.forms.sealKey(ALICE.publicKey, "chat-1");
    expect(bob.derivations()).toBe(2);

    // Even unannounced, a new identity derives afresh: the old seal no longer opens.
    const sealed = await bob.forms.sealStatic("eski", conversation, bob.session);
    bob.identity = BOB_OLD;
    await expect(bob.forms.openStatic(sealed, conversation, "bob", "b1", undefined)).rejects.toThrow();
    expect(bob.derivations()).toBe(3);
  });
});
