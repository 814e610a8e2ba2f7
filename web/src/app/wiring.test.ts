import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { x25519 } from "@noble/curves/ed25519.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { describe, expect, it, vi } from "vitest";
import { concatBytes, fromCanonicalBase64, toBase64, utf8 } from "../bytes";

const rotationListeners: Array<() => void> = [];
vi.mock("../crypto/identity/identityRotation", () => ({
  onIdentityRotated: (listener: () => void) => {
    rotationListeners.push(listener);
    return () => {};
  },
  postSignIn: async () => undefined,
}));

describe("wiring of the older secret-chat forms", () => {
  it("empties the seal-key cache when the identity is rotated and plugs the forms into the envelopes", async () => {
    const { createPageSecretChats, wirePageKeys, wirePageVault } = await import("./wiring");
    const { pageKeys } = await import("../crypto/identity/pageKeys");
    wirePageVault();
    wirePageKeys();
    const keys = await pageKeys();
    const { legacy, envelopes } = await createPageSecretChats(keys);
    expect(rotationListeners).toContain(legacy.clearSealKeyCache);
    // An identity-key ciphertext opens through the envelopes only when the older forms are plugged in.
    const own = await keys.ensureIdentity();
    const peer = x25519.utils.randomSecretKey();
    const shared = x25519.getSharedSecret(peer, fromCanonicalBase64(own.publicKey));
    const key = hkdf(sha256, shared, sha256(utf8("c")), utf8("brontavel-secret-v1"), 32);
    const nonce = new Uint8Array(12);
    const ciphertext = toBase64(concatBytes(nonce, chacha20poly1305(key, nonce).encrypt(utf8("eski"))));
    const opened = await envelopes.openMessage(
      {
        id: "m1",
        conversation_id: "c",
        sender_id: "alice",
        kind: "text",
        body: "",
        ciphertext,
        created_at: "2024-01-01T00:00:00.000Z",
      },
      { access_token: "t", user: { id: "bob" }, device_id: "b1" },
      {
        id: "c",
        type: "direct",
        peer: { id: "alice", identity_pubkey: toBase64(x25519.getPublicKey(peer)) },
      },
    );
    expect(opened.body).toBe("eski");
  });
});

describe("the page's wiring", () => {
  it("lets the key-log checks read this device's identity key from the page's store, never creating one", async () => {
    const { wirePage } = await import("./wiring");
    const { ktEnvironment } = await import("../lib/kt/ktEnvironment");
    const { pageKeys } = await import("../crypto/identity/pageKeys");
    const { vaultReady, vaultRemove } = await import("../vault/vault");
    const { IDENTITY_KEY } = await import("../vault/vaultedKeys");
    const page = wirePage();
    expect(page.sessionStore.getState().session).toBeNull();
    await vaultReady();
    vaultRemove(IDENTITY_KEY);
    expect(await ktEnvironment().ownIdentityKey()).toBeUndefined();
    const own = await (await pageKeys()).ensureIdentity();
    expect(await ktEnvironment().ownIdentityKey()).toBe(own.publicKey);
  });
});
