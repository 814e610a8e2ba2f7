// A browser-free client device for the two-client secret-chat tests: the real envelope, ratchet, key and
// log-check code over an in-memory store, talking to the local service.
import { inject } from "vitest";
import { ApiError } from "../src/api/errors";
import type { DeviceKeyRecord, EnvelopeDeps } from "../src/crypto/envelope/envelopeDeps";
import { createEnvelopes } from "../src/crypto/envelope/envelopes";
import type {
  EnvelopeConversation,
  EnvelopeMessage,
  EnvelopeSession,
  SealedFields,
} from "../src/crypto/envelope/types";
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
const randomBytes = (length: number) => crypto.getRandomValues(new Uint8Array(length));

export const ALL_CAPS = ["wsv2", "pq1", "dr2"];

/** One call to the local service; a refusal throws the service's own message and status. */
export async function serviceRequest(
  token: string | undefined,
  method: string,
  path: string,
  body?: unknown,
) {
  const reply = await fetch(new URL(path, inject("serviceUrl")), {
    method,
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  const json = text ? JSON.parse(text) : undefined;
  if (!reply.ok)
    throw new ApiError(json?.error?.message ?? `HTTP ${reply.status}`, reply.status, json?.error?.code);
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

export interface ClientOptions {
  /** What the device announces with its prekey bundle. */
  caps?: string[];
  /** Whether the device can also seal and open the forms older than per-device envelopes. */
  olderForms?: boolean;
}

let accounts = 0;

/** One device of a user: its own encrypted store (a map here), keys, sessions, history, log state and banners. */
export class SecretChatClient {
  readonly store = new Map<string, string>();
  readonly logState = new Map<string, string>();
  readonly banners: string[] = [];
  readonly keys;
  readonly envelopes;
  private readonly history;

  private constructor(
    readonly session: EnvelopeSession,
    olderForms: boolean,
  ) {
    const store = memoryStore(this.store);
    this.keys = createLocalKeys({
      store,
      storeReady: async () => "open",
      randomBytes,
      x25519PublicKey: (privateKey) => x25519.shared(privateKey, BASE_POINT),
      ed25519,
    });
    this.history = createHistory(store);
    const ratchet = createRatchet({ store, keys: this.keys, bundles: createBundleChecks(ed25519), x25519 });
    const token = session.access_token;
    const ktEnv = {
      logAccess: () => ktLogAccessOver((path) => serviceRequest(token, "GET", path)),
      storage: () => ({
        getItem: (key: string) => this.logState.get(key) ?? null,
        setItem: (key: string, value: string) => void this.logState.set(key, value),
        removeItem: (key: string) => void this.logState.delete(key),
      }),
      showBanner: (message: string) => void this.banners.push(message),
      ownIdentityKey: async () => (await this.keys.ensureIdentity()).publicKey,
    };
    const fetchDeviceKeys = async (_session: EnvelopeSession, userId: string) =>
      (await serviceRequest(token, "GET", `/v1/keys/${encodeURIComponent(userId)}/devices`))
        .devices as DeviceKeyRecord[];
    const binding = (bound: EnvelopeSession, userId: string, record: DeviceKeyRecord) =>
      verifyDeviceBinding(bound, userId, record, ktEnv);
    const legacy: EnvelopeDeps["legacy"] = olderForms
      ? createLegacyForms({
          ratchet,
          ownIdentity: () => this.keys.ensureIdentity(),
          x25519,
          randomBytes,
          fetchBundle: async (_session, userId) =>
            (await serviceRequest(token, "GET", `/v1/keys/${userId}`)).bundle as PrekeyBundle,
          fetchDeviceKeys,
          verifyDeviceBinding: binding,
          isCurrentSession: () => true,
        }).forms
      : undefined;
    this.envelopes = createEnvelopes({
      ratchet,
      ownIdentityKey: async () => (await this.keys.ensureIdentity()).publicKey,
      fetchDeviceKeys,
      fetchConversation: async (_session, id) =>
        (await serviceRequest(token, "GET", `/v1/conversations/${id}`)).conversation,
      verifyDeviceBinding: binding,
      isCurrentSession: () => true,
      updateSealKeys: () => {},
      history: {
        get: this.history.historyGet,
        put: this.history.historyPut,
        delete: this.history.historyDelete,
      },
      now: () => Date.now(),
      legacy,
    });
  }

  private static async signedIn(
    path: string,
    body: object,
    options: ClientOptions,
  ): Promise<SecretChatClient> {
    const reply = await serviceRequest(undefined, "POST", path, body);
    const client = new SecretChatClient(
      { access_token: reply.access_token, user: reply.user, device_id: reply.device.id },
      options.olderForms ?? false,
    );
    await serviceRequest(reply.access_token, "PUT", "/v1/keys", {
      ...(await client.bundle()),
      caps: options.caps ?? ALL_CAPS,
    });
    return client;
  }

  static create(name: string, options: ClientOptions = {}): Promise<SecretChatClient> {
    return SecretChatClient.signedIn(
      "/v1/test/session",
      { username: `${name}${++accounts}-${Date.now()}` },
      options,
    );
  }

  linkDevice(): Promise<SecretChatClient> {
    return SecretChatClient.signedIn("/v1/test/device", { user_id: this.session.user.id }, {});
  }

  bundle() {
    return this.keys.buildPrekeyBundle(20);
  }

  get userId() {
    return this.session.user.id;
  }

  async secretChatWith(peer: SecretChatClient): Promise<string> {
    const reply = await serviceRequest(this.session.access_token, "POST", "/v1/conversations/direct", {
      user_id: peer.userId,
      secret: true,
    });
    return reply.conversation.id;
  }

  conversation(id: string): Promise<EnvelopeConversation> {
    return serviceRequest(this.session.access_token, "GET", `/v1/conversations/${id}`).then(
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
    return this.post(conversationId, sealed, clientId);
  }

  /** Posts sealed fields as a text message of this device. */
  async post(
    conversationId: string,
    sealed: SealedFields,
    clientId = crypto.randomUUID(),
  ): Promise<EnvelopeMessage> {
    const reply = await serviceRequest(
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

  /** The conversation's messages as this device shows them; only those of `sender` when one is named. */
  async read(conversationId: string, sender?: SecretChatClient): Promise<string[]> {
    const conversation = await this.conversation(conversationId);
    const { messages } = await serviceRequest(
      this.session.access_token,
      "GET",
      `/v1/conversations/${conversationId}/messages`,
    );
    const opened: string[] = [];
    for (const message of messages as EnvelopeMessage[]) {
      if (sender && message.sender_id !== sender.userId) continue;
      opened.push((await this.envelopes.openMessage(message, this.session, conversation)).body);
    }
    return opened;
  }
}
