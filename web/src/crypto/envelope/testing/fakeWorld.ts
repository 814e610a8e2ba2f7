import type { HistoryQuery } from "../../../vault/history";
import { createFakeDevice, type FakeDevice } from "../../ratchet/testing/fakeDevice";
import { nativeBackend } from "../../ratchet/x25519";
import type { BoundDeviceKeys, EnvelopeDeps, PlaintextHistory } from "../envelopeDeps";
import { createEnvelopes, type Envelopes } from "../envelopes";
import type { EnvelopeConversation, EnvelopeMessage, EnvelopeSession, SealKey } from "../types";

const native = nativeBackend(globalThis.crypto.subtle);

/** History keyed by message or client id, enough for the envelope entry points. */
export class MemoryHistory implements PlaintextHistory {
  readonly entries = new Map<string, string>();
  private key(owner: string, conversation: string, query: HistoryQuery) {
    return `${owner}|${conversation}|${query.messageId || query.clientId}`;
  }
  get(owner: string, conversation: string, query: HistoryQuery) {
    return this.entries.get(this.key(owner, conversation, query));
  }
  put(owner: string, conversation: string, query: HistoryQuery, body: string) {
    this.entries.set(this.key(owner, conversation, query), body);
  }
  delete(owner: string, conversation: string, query: HistoryQuery) {
    this.entries.delete(this.key(owner, conversation, query));
  }
}

export interface FakeClient {
  userId: string;
  deviceId: string;
  device: FakeDevice;
  session: EnvelopeSession;
  history: MemoryHistory;
  envelopes: Envelopes;
  deps: EnvelopeDeps;
  initiated: string[];
  current: boolean;
}

/** Devices of several users and the service's answers about them; the clock is the test's. */
export class FakeWorld {
  readonly clients: FakeClient[] = [];
  readonly conversations = new Map<string, EnvelopeConversation>();
  bindingOk = (_record: BoundDeviceKeys) => true;
  clock = 1_000_000;
  conversationFetches = 0;
  private nextMessage = 1;

  addClient(userId: string, deviceId: string, overrides: Partial<EnvelopeDeps> = {}): FakeClient {
    const device = createFakeDevice({ x25519: native });
    const history = new MemoryHistory();
    const initiated: string[] = [];
    const client = { userId, deviceId, device, history, initiated, current: true } as FakeClient;
    client.session = { access_token: `token-${deviceId}`, user: { id: userId }, device_id: deviceId };
    client.deps = {
      ratchet: {
        ...device.ratchet,
        initiateSession: async (key, bundle) => {
          initiated.push(key);
          return device.ratchet.initiateSession(key, bundle);
        },
      },
      ownIdentityKey: async () => device.identity.publicKey,
      fetchDeviceKeys: async (_session, user) =>
        this.clients
          .filter((other) => other.userId === user)
          .map((other) => ({ ...other.device.bundle(), device_id: other.deviceId })),
      fetchConversation: async (_session, id) => {
        this.conversationFetches += 1;
        const found = this.conversations.get(id);
        return found ? structuredClone(found) : undefined;
      },
      verifyDeviceBinding: async (_session, _user, record) => this.bindingOk(record),
      isCurrentSession: () => client.current,
      updateSealKeys: () => {},
      history,
      now: () => this.clock,
      ...overrides,
    };
    client.envelopes = createEnvelopes(client.deps);
    this.clients.push(client);
    return client;
  }

  sealKeys(options: { v2?: (client: FakeClient) => boolean } = {}): SealKey[] {
    return this.clients.map((client) => ({
      user_id: client.userId,
      device_id: client.deviceId,
      identity_pubkey: client.device.identity.publicKey,
      live: true,
      v2: options.v2 ? options.v2(client) : true,
    }));
  }

  /** A one-to-one secret chat as the user opposite `peerUserId` sees it; the service lists every device. */
  secretChat(id: string, peerUserId: string, sealKeys = this.sealKeys()): EnvelopeConversation {
    const peer = this.clients.find((client) => client.userId === peerUserId);
    this.conversations.set(id, { id, type: "secret", seal_keys: sealKeys });
    return {
      id,
      type: "secret",
      peer: { id: peerUserId, identity_pubkey: peer?.device.identity.publicKey ?? null },
      seal_keys: sealKeys,
    };
  }

  /** An encrypted group of the named users in which every device so far is listed. */
  encryptedGroup(id: string, memberIds: string[]): EnvelopeConversation {
    return {
      id,
      type: "group",
      encrypted: true,
      members: memberIds.map((memberId) => ({ id: memberId })),
      seal_keys: this.sealKeys(),
    };
  }

  message(from: FakeClient, conversationId: string, fields: Partial<EnvelopeMessage>): EnvelopeMessage {
    const id = `m${this.nextMessage++}`;
    return {
      id,
      client_id: `c-${id}`,
      conversation_id: conversationId,
      sender_id: from.userId,
      kind: "text",
      body: "",
      created_at: new Date(this.clock).toISOString(),
      ...fields,
    };
  }

  /** Seals as `from` and returns the message record the service would deliver. */
  async send(from: FakeClient, conversation: EnvelopeConversation, text: string): Promise<EnvelopeMessage> {
    const sealed = await from.envelopes.sealForConversation(text, conversation, from.session);
    return this.message(from, conversation.id, { body: sealed.body, ciphertext: sealed.ciphertext ?? null });
  }
}
