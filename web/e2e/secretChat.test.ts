// Two clients with separate stores exchange secret-chat messages through the local service: per-device
// envelopes over pairwise sessions set up from published bundles that are checked against the log.
import { describe, expect, inject, it } from "vitest";
import type { DeviceKeyRecord } from "../src/crypto/envelope/envelopeDeps";
import { createEnvelopes } from "../src/crypto/envelope/envelopes";
import type { EnvelopeConversation, EnvelopeMessage, EnvelopeSession } from "../src/crypto/envelope/types";
import { createBundleChecks } from "../src/crypto/identity/bundleChecks";
import { nativeEd25519Backend } from "../src/crypto/identity/ed25519";
import { createLocalKeys } from "../src/crypto/identity/localKeys";
import { createRatchet } from "../src/crypto/ratchet/ratchet";
import { nativeBackend } from "../src/crypto/ratchet/x25519";
import { ktLogAccessOver, verifyDeviceBinding } from "../src/lib/kt";
import { createHistory } from "../src/vault/history";

const BASE_POINT = new Uint8Array(32);
BASE_POINT[0] = 9;
const x25519 = nativeBackend(crypto.subtle);
const ed25519 = nativeEd25519Backend(crypto.subtle);

class ServiceError extends Error {}

async function request(token: string | undefined, method: string, path: string, body?: unknown) {
  const reply = await fetch(new URL(path, inject("serviceUrl")), {
    method,
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  const json = text ? JSON.parse(text) : undefined;
  if (!reply.ok) throw new ServiceError(json?.error?.message ?? `HTTP ${reply.status}`);
  return json;
}

let accounts = 0;

/** One device of a user: its own encrypted store (a map here), keys, sessions, history and log state. */
class Client {
  readonly store = new Map<string, string>();
  readonly logState = new Map<string, string>();
  readonly banners: string[] = [];
  readonly keys;
  readonly envelopes;
  private readonly history;

  private constructor(readonly session: EnvelopeSession) {
    const store = {
      get: (key: string) => this.store.get(key),
      set: (key: string, text: string) => void this.store.set(key, text),
      remove: (key: string) => void this.store.delete(key),
      removePrefix: (prefix: string) => {
        for (const key of [...this.store.keys()]) if (key.startsWith(prefix)) this.store.delete(key);
      },
      snapshot: () => Object.fromEntries(this.store),
    };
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
    this.envelopes = createEnvelopes({
      ratchet,
      ownIdentityKey: async () => (await this.keys.ensureIdentity()).publicKey,
      fetchDeviceKeys: async (_session, userId) =>
        (await request(token, "GET", `/v1/keys/${encodeURIComponent(userId)}/devices`))
          .devices as DeviceKeyRecord[],
      fetchConversation: async (_session, id) =>
        (await request(token, "GET", `/v1/conversations/${id}`)).conversation,
      verifyDeviceBinding: (boundSession, userId, record) =>
        verifyDeviceBinding(boundSession, userId, record, ktEnv),
      isCurrentSession: () => true,
      updateSealKeys: () => {},
      history: {
        get: this.history.historyGet,
        put: this.history.historyPut,
        delete: this.history.historyDelete,
      },
      now: () => Date.now(),
    });
  }

  private static async signedIn(path: string, body: object): Promise<Client> {
    const reply = await request(undefined, "POST", path, body);
    const client = new Client({
      access_token: reply.access_token,
      user: reply.user,
      device_id: reply.device.id,
    });
    const bundle = await client.keys.buildPrekeyBundle(20);
    await request(reply.access_token, "PUT", "/v1/keys", { ...bundle, caps: ["wsv2", "pq1", "dr2"] });
    return client;
  }

  static create(name: string): Promise<Client> {
    return Client.signedIn("/v1/test/session", { username: `${name}${++accounts}-${Date.now()}` });
  }

  linkDevice(): Promise<Client> {
    return Client.signedIn("/v1/test/device", { user_id: this.session.user.id });
  }

  get userId() {
    return this.session.user.id;
  }

  async secretChatWith(peer: Client): Promise<EnvelopeConversation> {
    const reply = await request(this.session.access_token, "POST", "/v1/conversations/direct", {
      user_id: peer.userId,
      secret: true,
    });
    return reply.conversation;
  }

  conversation(id: string): Promise<EnvelopeConversation> {
    return request(this.session.access_token, "GET", `/v1/conversations/${id}`).then(
      (reply) => reply.conversation,
    );
  }

  /**
   * Seals with the conversation as the service lists it now and posts the message; like the messaging
   * runtime, keeps its own plaintext, since no envelope has an entry for the sending device.
   */
  async send(conversationId: string, text: string): Promise<EnvelopeMessage> {
    const sealed = await this.envelopes.sealForConversation(
      text,
      await this.conversation(conversationId),
      this.session,
    );
    const clientId = crypto.randomUUID();
    this.history.historyPut(
      this.userId,
      conversationId,
      { clientId, senderId: this.userId, kind: "text" },
      text,
    );
    const reply = await request(
      this.session.access_token,
      "POST",
      `/v1/conversations/${conversationId}/messages`,
      {
        client_id: clientId,
        kind: "text",
        body: sealed.body,
        ciphertext: sealed.ciphertext ?? null,
        reply_to: "",
        ratchet_header: sealed.ratchet_header ?? null,
      },
    );
    return reply.message;
  }

  /** Every message of the conversation as this device shows it. */
  async read(conversationId: string): Promise<string[]> {
    const conversation = await this.conversation(conversationId);
    const { messages } = await request(
      this.session.access_token,
      "GET",
      `/v1/conversations/${conversationId}/messages`,
    );
    const opened: string[] = [];
    for (const message of messages as EnvelopeMessage[]) {
      opened.push((await this.envelopes.openMessage(message, this.session, conversation)).body);
    }
    return opened;
  }
}

const entryDevices = (message: EnvelopeMessage) => {
  const text = message.ciphertext as string;
  expect(text.startsWith("WSv2.")).toBe(true);
  return Object.keys(JSON.parse(Buffer.from(text.slice(5), "base64").toString("utf8")).t).sort();
};

describe("secret chat between two clients through the local service", () => {
  it("one peer device, then the peer's and the sender's second devices; a later device sees the notice", async () => {
    const a1 = await Client.create("alice");
    const b1 = await Client.create("bob");
    const chat = (await a1.secretChatWith(b1)).id;

    const first = await a1.send(chat, "merhaba");
    expect(entryDevices(first)).toEqual([b1.session.device_id]);
    expect(await b1.read(chat)).toEqual(["merhaba"]);
    await b1.send(chat, "selam");
    // The sender has no entry in its own envelope; its runtime keeps its own plaintext.
    expect((await a1.read(chat))[1]).toBe("selam");
    // The initiator checked the peer's keys against the log and pinned it; the answer needed no set-up.
    expect(a1.logState.size).toBe(1);
    expect(b1.logState.size).toBe(0);

    const b2 = await b1.linkDevice();
    const a2 = await a1.linkDevice();
    const second = await a1.send(chat, "herkese");
    expect(entryDevices(second)).toEqual(
      [a2.session.device_id, b1.session.device_id, b2.session.device_id].sort(),
    );
    expect(await b1.read(chat)).toEqual(["merhaba", "selam", "herkese"]);
    expect(await b2.read(chat)).toEqual([
      "Bu mesaj, bu cihaz bağlanmadan önce gönderildi",
      "Bu mesaj, bu cihaz bağlanmadan önce gönderildi",
      "herkese",
    ]);
    expect((await a2.read(chat))[2]).toBe("herkese");

    // Opening again comes from the history: the sessions would refuse the same message a second time.
    const sessionsBefore = JSON.stringify(
      [...b1.store].filter(([key]) => key.startsWith("brontavel.ratchet.")),
    );
    expect(await b1.read(chat)).toEqual(["merhaba", "selam", "herkese"]);
    expect(JSON.stringify([...b1.store].filter(([key]) => key.startsWith("brontavel.ratchet.")))).toBe(
      sessionsBefore,
    );

    const reply = await b2.send(chat, "yeni cihazdan");
    expect(entryDevices(reply)).toEqual(
      [a1.session.device_id, a2.session.device_id, b1.session.device_id].sort(),
    );
    expect((await a1.read(chat))[3]).toBe("yeni cihazdan");
    expect((await b1.read(chat))[3]).toBe("yeni cihazdan");
    expect(b2.logState.size).toBe(1);
    expect([a1, a2, b1, b2].flatMap((client) => client.banners)).toEqual([]);
  });

  it("sets up no session with a device the log contradicts", async () => {
    const a1 = await Client.create("alice");
    const b1 = await Client.create("bob");
    const chat = (await a1.secretChatWith(b1)).id;
    const { entry } = await request(
      b1.session.access_token,
      "GET",
      `/v1/kt/proof?user=${b1.userId}&device=${b1.session.device_id}`,
    );
    await request(undefined, "POST", "/v1/test/kt/view", { mode: "fork", at: entry.index });
    try {
      await expect(a1.send(chat, "gizli")).rejects.toThrow("Gizli sohbet anahtarı hazır değil");
      expect(a1.banners).toEqual([
        "Anahtar şeffaflık doğrulaması başarısız: bir cihazın anahtarı günlükle çelişiyor, oturum kurulmadı.",
      ]);
    } finally {
      await request(undefined, "POST", "/v1/test/kt/view", { mode: "honest" });
    }
  });

  it("refuses an envelope for 13 devices", async () => {
    const a1 = await Client.create("alice");
    const b1 = await Client.create("bob");
    const chat = (await a1.secretChatWith(b1)).id;
    await a1.linkDevice();
    for (let i = 0; i < 10; i++) await b1.linkDevice();
    // 11 of Bob's devices and Alice's second one: 12 entries.
    expect(entryDevices(await a1.send(chat, "on iki"))).toHaveLength(12);
    await b1.linkDevice();
    await expect(a1.send(chat, "on üç")).rejects.toThrow("Cihaz sayısı geçersiz");
  });
});
