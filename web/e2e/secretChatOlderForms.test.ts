// Two clients with separate stores through the local service, where the peer's only device cannot take
// per-device envelopes: the older path over the conversation's own ratchet session, and a key the service
// plants for the peer outside the transparency log.
import { describe, expect, inject, it } from "vitest";
import type { DeviceKeyRecord } from "../src/crypto/envelope/envelopeDeps";
import { createEnvelopes } from "../src/crypto/envelope/envelopes";
import type { EnvelopeConversation, EnvelopeMessage, EnvelopeSession } from "../src/crypto/envelope/types";
import { createBundleChecks } from "../src/crypto/identity/bundleChecks";
import { nativeEd25519Backend } from "../src/crypto/identity/ed25519";
import { createLocalKeys } from "../src/crypto/identity/localKeys";
import { createRatchet } from "../src/crypto/ratchet/ratchet";
import type { PrekeyBundle } from "../src/crypto/ratchet/types";
import { nativeBackend } from "../src/crypto/ratchet/x25519";
import { createLegacyForms } from "../src/crypto/seal/legacyForms";
import { ktLogAccessOver, verifyDeviceBinding } from "../src/lib/kt";
import { createHistory } from "../src/vault/history";

const BASE_POINT = new Uint8Array(32);
BASE_POINT[0] = 9;
const x25519 = nativeBackend(crypto.subtle);
const ed25519 = nativeEd25519Backend(crypto.subtle);
const WITHOUT_DEVICE_ENVELOPES = ["pq1", "dr2"];
const ALL_CAPS = ["wsv2", "pq1", "dr2"];

async function request(token: string | undefined, method: string, path: string, body?: unknown) {
  const reply = await fetch(new URL(path, inject("serviceUrl")), {
    method,
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  const json = text ? JSON.parse(text) : undefined;
  if (!reply.ok) throw new Error(json?.error?.message ?? `HTTP ${reply.status}`);
  return json;
}

function memoryStore(map: Map<string, string>) {
  return {
    get: (key: string) => map.get(key),
    set: (key: string, text: string) => void map.set(key, text),
    remove: (key: string) => void map.delete(key),
    removePrefix: (prefix: string) => {
      for (const key of [...map.keys()]) if (key.startsWith(prefix)) map.delete(key);
    },
    snapshot: () => Object.fromEntries(map),
  };
}

let accounts = 0;

/** One device: its own encrypted store (a map here), keys, sessions, history, log state and banners. */
class Client {
  readonly store = new Map<string, string>();
  readonly logState = new Map<string, string>();
  readonly banners: string[] = [];
  readonly keys;
  readonly envelopes;
  private readonly history;

  private constructor(readonly session: EnvelopeSession) {
    const store = memoryStore(this.store);
    this.keys = createLocalKeys({
      store,
      storeReady: async () => "open",
      randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
      x25519PublicKey: (privateKey) => x25519.shared(privateKey, BASE_POINT),
      ed25519,
    });
    this.history = createHistory(store);
    const ratchet = createRatchet({ store, keys: this.keys, bundles: createBundleChecks(ed25519), x25519 });
    const token = session.access_token;
    const ktEnv = {
      logAccess: () => ktLogAccessOver((path) => request(token, "GET", path)),
      storage: () => ({
        getItem: (key: string) => this.logState.get(key) ?? null,
        setItem: (key: string, value: string) => void this.logState.set(key, value),
        removeItem: (key: string) => void this.logState.delete(key),
      }),
      showBanner: (message: string) => void this.banners.push(message),
      ownIdentityKey: async () => (await this.keys.ensureIdentity()).publicKey,
    };
    const fetchDeviceKeys = async (_session: EnvelopeSession, userId: string) =>
      (await request(token, "GET", `/v1/keys/${encodeURIComponent(userId)}/devices`))
        .devices as DeviceKeyRecord[];
    const binding = (bound: EnvelopeSession, userId: string, record: DeviceKeyRecord) =>
      verifyDeviceBinding(bound, userId, record, ktEnv);
    const older = createLegacyForms({
      ratchet,
      ownIdentity: () => this.keys.ensureIdentity(),
      x25519,
      randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
      fetchBundle: async (_session, userId) =>
        (await request(token, "GET", `/v1/keys/${userId}`)).bundle as PrekeyBundle,
      fetchDeviceKeys,
      verifyDeviceBinding: (bound, userId, record) => verifyDeviceBinding(bound, userId, record, ktEnv),
      isCurrentSession: () => true,
    });
    this.envelopes = createEnvelopes({
      ratchet,
      ownIdentityKey: async () => (await this.keys.ensureIdentity()).publicKey,
      fetchDeviceKeys,
      fetchConversation: async (_session, id) =>
        (await request(token, "GET", `/v1/conversations/${id}`)).conversation,
      verifyDeviceBinding: binding,
      isCurrentSession: () => true,
      updateSealKeys: () => {},
      history: {
        get: this.history.historyGet,
        put: this.history.historyPut,
        delete: this.history.historyDelete,
      },
      now: () => Date.now(),
      legacy: older.forms,
    });
  }

  static async create(name: string, caps = ALL_CAPS): Promise<Client> {
    const reply = await request(undefined, "POST", "/v1/test/session", {
      username: `${name}${++accounts}-${Date.now()}`,
    });
    const client = new Client({
      access_token: reply.access_token,
      user: reply.user,
      device_id: reply.device.id,
    });
    await request(reply.access_token, "PUT", "/v1/keys", { ...(await client.bundle()), caps });
    return client;
  }

  async bundle() {
    return this.keys.buildPrekeyBundle(20);
  }

  get userId() {
    return this.session.user.id;
  }

  async secretChatWith(peer: Client): Promise<string> {
    const reply = await request(this.session.access_token, "POST", "/v1/conversations/direct", {
      user_id: peer.userId,
      secret: true,
    });
    return reply.conversation.id;
  }

  conversation(id: string): Promise<EnvelopeConversation> {
    return request(this.session.access_token, "GET", `/v1/conversations/${id}`).then(
      (reply) => reply.conversation,
    );
  }

  /** Seals with the conversation as the service lists it now and posts the message. */
  async send(conversationId: string, text: string): Promise<EnvelopeMessage> {
    const sealed = await this.envelopes.sealForConversation(
      text,
      await this.conversation(conversationId),
      this.session,
    );
    const reply = await request(
      this.session.access_token,
      "POST",
      `/v1/conversations/${conversationId}/messages`,
      {
        client_id: crypto.randomUUID(),
        kind: "text",
        body: sealed.body,
        ciphertext: sealed.ciphertext ?? null,
        reply_to: "",
        ratchet_header: sealed.ratchet_header ?? null,
      },
    );
    return reply.message;
  }

  /** The other side's messages of the conversation as this device shows them. */
  async readFrom(conversationId: string, sender: Client): Promise<string[]> {
    const conversation = await this.conversation(conversationId);
    const { messages } = await request(
      this.session.access_token,
      "GET",
      `/v1/conversations/${conversationId}/messages`,
    );
    const opened: string[] = [];
    for (const message of messages as EnvelopeMessage[]) {
      if (message.sender_id !== sender.userId) continue;
      opened.push((await this.envelopes.openMessage(message, this.session, conversation)).body);
    }
    return opened;
  }
}

describe("secret chat with a peer whose device lacks per-device envelopes", () => {
  it("goes over the conversation's ratchet session and opens on the other side", async () => {
    const alice = await Client.create("alice");
    const bob = await Client.create("bob", WITHOUT_DEVICE_ENVELOPES);
    const chat = await alice.secretChatWith(bob);

    const first = await alice.send(chat, "merhaba");
    expect(first.body).toBe("");
    expect(first.ciphertext?.startsWith("WSv")).toBe(false);
    expect(JSON.parse(first.ratchet_header as string)).toMatchObject({ n: 0, spk_id: 1 });
    const second = await alice.send(chat, "nasılsın");
    expect(JSON.parse(second.ratchet_header as string)).toMatchObject({ n: 1 });
    expect(await bob.readFrom(chat, alice)).toEqual(["merhaba", "nasılsın"]);

    // Alice's device takes per-device envelopes, so Bob's answer may use them; it opens either way.
    await bob.send(chat, "selam");
    expect(await alice.readFrom(chat, bob)).toEqual(["selam"]);
    // The peer's key was checked against the log before the session was set up.
    expect(alice.logState.size).toBe(1);
    expect([...alice.banners, ...bob.banners]).toEqual([]);
  });

  it("refuses a key the service plants for the peer outside the log", async () => {
    const alice = await Client.create("alice");
    const bob = await Client.create("bob", WITHOUT_DEVICE_ENVELOPES);
    const mallory = await Client.create("mallory");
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
