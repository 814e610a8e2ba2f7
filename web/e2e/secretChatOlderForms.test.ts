// Two clients with separate stores through the local service, where the peer's only device cannot take
// per-device envelopes: the older path over the conversation's own ratchet session, and a key the service
// plants for the peer outside the transparency log.
import { describe, expect, it } from "vitest";
import { SecretChatClient as Client, serviceRequest as request } from "./secretChatClient";

const WITHOUT_DEVICE_ENVELOPES = ["pq1", "dr2"];
// Every device here can also seal and open the older forms.
const OLDER_FORMS = { olderForms: true };
const PEER_WITHOUT_DEVICE_ENVELOPES = { ...OLDER_FORMS, caps: WITHOUT_DEVICE_ENVELOPES };

describe("secret chat with a peer whose device lacks per-device envelopes", () => {
  it("goes over the conversation's ratchet session and opens on the other side", async () => {
    const alice = await Client.create("alice", OLDER_FORMS);
    const bob = await Client.create("bob", PEER_WITHOUT_DEVICE_ENVELOPES);
    const chat = await alice.secretChatWith(bob);

    const first = await alice.send(chat, "merhaba");
    expect(first.body).toBe("");
    expect(first.ciphertext?.startsWith("WSv")).toBe(false);
    expect(JSON.parse(first.ratchet_header as string)).toMatchObject({ n: 0, spk_id: 1 });
    const second = await alice.send(chat, "nasılsın");
    expect(JSON.parse(second.ratchet_header as string)).toMatchObject({ n: 1 });
    expect(await bob.read(chat, alice)).toEqual(["merhaba", "nasılsın"]);

    // Alice's device takes per-device envelopes, so Bob's answer may use them; it opens either way.
    await bob.send(chat, "selam");
    expect(await alice.read(chat, bob)).toEqual(["selam"]);
    // The peer's key was checked against the log before the session was set up.
    expect(alice.logState.size).toBe(1);
    expect([...alice.banners, ...bob.banners]).toEqual([]);
  });

  it("refuses a key the service plants for the peer outside the log", async () => {
    const alice = await Client.create("alice", OLDER_FORMS);
    const bob = await Client.create("bob", PEER_WITHOUT_DEVICE_ENVELOPES);
    const mallory = await Client.create("mallory", OLDER_FORMS);
    const chat = await alice.secretChatWith(bob);
    await request(undefined, "POST", "/v1/test/keys/plant", {
      user_id: bob.userId,
      bundle: { ...(await mallory.bundle()), caps: WITHOUT_DEVICE_ENVELOPES },
    });
    const served = await alice.conversation(chat);
    expect(served.peer?.identity_pubkey).toBe((await mallory.keys.ensureIdentity()).publicKey);

    await expect(alice.send(chat, "gizli")).rejects.toThrow("Gizli sohbet anahtarı hazır değil");
    expect([...alice.store.keys()].filter((key) => key.includes(chat))).toEqual([]);
    expect(alice.banners[0]).toBe(
      "Anahtar şeffaflık doğrulaması başarısız: bir cihazın anahtarı günlükle çelişiyor, oturum kurulmadı.",
    );
  });
});
