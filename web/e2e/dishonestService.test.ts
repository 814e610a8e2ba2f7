// Two clients through a local service that is told to lie: about who sent a message, about a user's
// device keys, and about what its key log holds. Each lie must cost the liar the message, not the reader.
import { afterEach, describe, expect, it } from "vitest";
import { RATCHET_PREFIX } from "../src/vault/vaultedKeys";
import { SecretChatClient as Client, serviceRequest as request } from "./secretChatClient";

const SENDER_UNVERIFIED = "Gönderen doğrulanamadı — mesaj gösterilmiyor";
const UNREADABLE = "Gizli sohbet — bu cihazda açılamaz";
const BINDING_FAILED =
  "Anahtar şeffaflık doğrulaması başarısız: bir cihazın anahtarı günlükle çelişiyor, oturum kurulmadı.";

/** Moves a stored message into another conversation under another sender, as a dishonest service could. */
const forge = (messageId: string, conversationId: string, sender: Client) =>
  request(undefined, "POST", "/v1/test/messages/forge", {
    message_id: messageId,
    conversation_id: conversationId,
    sender_id: sender.userId,
  });

const hasSessionWith = (client: Client, deviceId: string) =>
  [...client.store.keys()].some((key) => key.startsWith(RATCHET_PREFIX) && key.endsWith(`dev:${deviceId}`));

const threeUsers = () =>
  Promise.all([Client.create("alice"), Client.create("bob"), Client.create("mallory")]);

afterEach(() => request(undefined, "POST", "/v1/test/kt/view", { mode: "honest" }));

describe("a service that lies", () => {
  it("cannot show a device's message under another sender, even over an existing session", async () => {
    const [alice, bob, mallory] = await threeUsers();
    const withAlice = await alice.secretChatWith(bob);
    const withMallory = await mallory.secretChatWith(bob);
    await mallory.send(withMallory, "merhaba");
    expect(await bob.read(withMallory)).toEqual(["merhaba"]);
    expect(hasSessionWith(bob, mallory.session.device_id)).toBe(true);

    const lie = await mallory.send(withMallory, "ben Alice'im");
    await forge(lie.id, withAlice, alice);
    await alice.send(withAlice, "gerçekten Alice");
    expect(await bob.read(withAlice)).toEqual([SENDER_UNVERIFIED, "gerçekten Alice"]);
  });

  it("cannot set up a session from a device whose keys the log does not hold", async () => {
    const [alice, bob, mallory] = await threeUsers();
    const withAlice = await alice.secretChatWith(bob);
    // The service now lists Mallory's keys for Alice's device; the log still holds Alice's own.
    const { device_id: aliceDevice } = await request(undefined, "POST", "/v1/test/keys/plant", {
      user_id: alice.userId,
      bundle: await mallory.bundle(),
    });
    expect(aliceDevice).toBe(alice.session.device_id);
    const withMallory = await mallory.secretChatWith(bob);
    await mallory.envelopes.ensureDeviceSessions(mallory.session, await mallory.conversation(withMallory));
    const ciphertext = await mallory.envelopes.sealDeviceEnvelope(
      "ben Alice'im",
      aliceDevice,
      (await mallory.keys.ensureIdentity()).publicKey,
      [bob.session.device_id],
    );
    const lie = await mallory.post(withMallory, { body: "", ciphertext });
    await forge(lie.id, withAlice, alice);

    expect(await bob.read(withAlice)).toEqual([UNREADABLE]);
    expect(bob.banners).toEqual([BINDING_FAILED]);
    expect(hasSessionWith(bob, aliceDevice)).toBe(false);
  });

  it("cannot have a session set up with a device its log has no entry for", async () => {
    const alice = await Client.create("alice");
    const bob = await Client.create("bob");
    const chat = await bob.secretChatWith(alice);
    const { entry } = await request(
      alice.session.access_token,
      "GET",
      `/v1/kt/proof?user=${alice.userId}&device=${alice.session.device_id}`,
    );
    await request(undefined, "POST", "/v1/test/kt/view", { mode: "truncate", size: entry.index });

    await expect(bob.send(chat, "gizli")).rejects.toThrow("Gizli sohbet anahtarı hazır değil");
    expect(bob.banners).toEqual([BINDING_FAILED]);
    expect(hasSessionWith(bob, alice.session.device_id)).toBe(false);
  });
});
