import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { concatBytes, fromCanonicalBase64, fromUtf8, toBase64, utf8 } from "../../bytes";
import { SenderMismatchError } from "../envelope/errors";
import { SECRET_KEY_NOT_READY } from "../envelope/notices";
import type { SenderCheck } from "../envelope/senderKeyCheck";
import type { EnvelopeConversation, EnvelopeSession } from "../envelope/types";

export const PAIR_SEAL_PREFIX = "WSv1.";
export const MULTI_SEAL_PREFIX = "WSv1G.";
export const SENDER_WRAP = "_self";
const NONCE_BYTES = 12;
const CONTENT_KEY_BYTES = 32;

/** A key a static seal is made for, with whose it claims to be. */
export interface RecipientKey {
  userId: string;
  /** Set when the key was listed for one device of the user. */
  deviceId?: string;
  identityKey: string;
}

export interface StaticSealDeps {
  sealKey(peerKey: string, context: string): Promise<Uint8Array>;
  ownIdentityKey(): Promise<string>;
  randomBytes(length: number): Uint8Array;
  /** Whether every key may be sealed for: the transparency log must not contradict any of them. */
  vouchKeys(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    keys: RecipientKey[],
  ): Promise<boolean>;
}

/** What a static seal of a conversation would be made for, before any key is checked. */
type SealPlan =
  { form: "pair"; peer: RecipientKey } | { form: "multi"; wraps: { name: string; key: RecipientKey }[] };

export function isStaticSeal(text: unknown): text is string {
  return (
    typeof text === "string" && (text.startsWith(PAIR_SEAL_PREFIX) || text.startsWith(MULTI_SEAL_PREFIX))
  );
}

const wrapContext = (conversationId: string) => `${conversationId}|wrap`;

function plan(conversation: EnvelopeConversation, ownUserId: string, ownKey: string): SealPlan | undefined {
  if (conversation.type !== "secret") return undefined;
  const sealKeys = conversation.seal_keys ?? [];
  if (sealKeys.length > 0) {
    const wraps: { name: string; key: RecipientKey }[] = [];
    const named = new Set<string>();
    for (const entry of sealKeys) {
      if (!entry.identity_pubkey) continue;
      const key = { userId: entry.user_id, deviceId: entry.device_id, identityKey: entry.identity_pubkey };
      // The first listed key of each user also answers to the user id.
      for (const name of [entry.device_id, entry.user_id]) {
        if (named.has(name)) continue;
        named.add(name);
        wraps.push({ name, key });
      }
    }
    return { form: "multi", wraps };
  }
  const peer = conversation.peer;
  if (peer?.identity_pubkey)
    return { form: "pair", peer: { userId: peer.id, identityKey: peer.identity_pubkey } };
  const members = conversation.members ?? [];
  const others = members.filter((member) => member.id !== ownUserId && member.identity_pubkey);
  if (others.length === 0) return undefined;
  const ownRecord = members.find((member) => member.id === ownUserId);
  const self = { id: ownUserId, identity_pubkey: ownRecord?.identity_pubkey || ownKey };
  return {
    form: "multi",
    wraps: [...others, self].map((member) => ({
      name: member.id,
      key: { userId: member.id, identityKey: member.identity_pubkey as string },
    })),
  };
}

// JSON text kept to ASCII whatever the ids hold.
const asciiJson = (value: unknown) =>
  JSON.stringify(value).replace(
    /[\u007f-\uffff]/g,
    (char) => `\\u${char.charCodeAt(0).toString(16).padStart(4, "0")}`,
  );

function parseMultiSeal(text: string): { n: string; c: string; w: Record<string, unknown> } {
  const value: unknown = JSON.parse(fromUtf8(fromCanonicalBase64(text.slice(MULTI_SEAL_PREFIX.length))));
  const seal = value as { n?: unknown; c?: unknown; w?: unknown } | null;
  if (
    !seal ||
    typeof seal !== "object" ||
    typeof seal.n !== "string" ||
    typeof seal.c !== "string" ||
    !seal.w ||
    typeof seal.w !== "object"
  ) {
    throw new Error("bad seal");
  }
  return { n: seal.n, c: seal.c, w: seal.w as Record<string, unknown> };
}

export interface StaticSeals {
  /**
   * The static seal of `body` for the conversation, made only when the log vouches for every key it is
   * made for; undefined when no seal applies. Fails with the log's refusal.
   */
  sealStaticOrNothing(
    body: string,
    conversation: EnvelopeConversation,
    session: EnvelopeSession,
  ): Promise<string | undefined>;
  sealStatic(body: string, conversation: EnvelopeConversation, session: EnvelopeSession): Promise<string>;
  openStatic(
    text: string,
    conversation: EnvelopeConversation,
    ownUserId: string,
    ownDeviceId: string | undefined,
    check: SenderCheck | undefined,
    vouch?: SenderVouch,
  ): Promise<string>;
}

/** Whether the key log lets the sender's identity key be used; asked before a received seal is opened. */
export type SenderVouch = (identityKey: string) => Promise<boolean>;

/** The key log refused the key a seal was made with; nothing was opened. */
export class KeyNotVouchedError extends Error {
  constructor() {
    super("sender key refused by the key log");
  }
}

async function vouched(vouch: SenderVouch | undefined, identityKey: string): Promise<void> {
  if (vouch && !(await vouch(identityKey))) throw new KeyNotVouchedError();
}

export function createStaticSeals(deps: StaticSealDeps): StaticSeals {
  const seal = (key: Uint8Array, plaintext: Uint8Array) => {
    const nonce = deps.randomBytes(NONCE_BYTES);
    return concatBytes(nonce, chacha20poly1305(key, nonce).encrypt(plaintext));
  };
  const unseal = (key: Uint8Array, sealed: Uint8Array) => {
    if (sealed.length < NONCE_BYTES) throw new Error("bad seal");
    return chacha20poly1305(key, sealed.subarray(0, NONCE_BYTES)).decrypt(sealed.subarray(NONCE_BYTES));
  };

  async function sealStaticOrNothing(
    body: string,
    conversation: EnvelopeConversation,
    session: EnvelopeSession,
  ): Promise<string | undefined> {
    const ownKey = await deps.ownIdentityKey();
    const chosen = plan(conversation, session.user.id, ownKey);
    if (!chosen) return undefined;
    const keys = chosen.form === "pair" ? [chosen.peer] : chosen.wraps.map((wrap) => wrap.key);
    // This device's own key needs no voucher; every other key must not be one the log contradicts.
    const foreign = keys.filter((key) => key.identityKey !== ownKey);
    if (foreign.length > 0 && !(await deps.vouchKeys(session, conversation, foreign))) {
      throw new Error(SECRET_KEY_NOT_READY);
    }

    if (chosen.form === "pair") {
      const key = await deps.sealKey(chosen.peer.identityKey, conversation.id);
      return PAIR_SEAL_PREFIX + toBase64(seal(key, utf8(body)));
    }
    const contentKey = deps.randomBytes(CONTENT_KEY_BYTES);
    const nonce = deps.randomBytes(NONCE_BYTES);
    const ciphertext = chacha20poly1305(contentKey, nonce).encrypt(utf8(body));
    const wrapsOfKey = new Map<string, string>();
    const w: Record<string, string> = {};
    for (const { name, key } of chosen.wraps) {
      let wrap = wrapsOfKey.get(key.identityKey);
      if (wrap === undefined) {
        wrap = toBase64(seal(await deps.sealKey(key.identityKey, wrapContext(conversation.id)), contentKey));
        wrapsOfKey.set(key.identityKey, wrap);
      }
      w[name] = wrap;
    }
    w[SENDER_WRAP] = ownKey;
    return MULTI_SEAL_PREFIX + toBase64(utf8(asciiJson({ n: toBase64(nonce), c: toBase64(ciphertext), w })));
  }

  async function openMultiAs(
    sealed: ReturnType<typeof parseMultiSeal>,
    name: string,
    conversationId: string,
    check: SenderCheck | undefined,
    vouch: SenderVouch | undefined,
  ): Promise<string> {
    const wrap = Object.hasOwn(sealed.w, name) ? sealed.w[name] : undefined;
    if (typeof wrap !== "string") throw new Error("no wrap");
    const sender = sealed.w[SENDER_WRAP];
    if (typeof sender !== "string" || !sender) throw new Error("no sender");
    if (check && !check(sender)) throw new SenderMismatchError();
    await vouched(vouch, sender);
    const contentKey = unseal(
      await deps.sealKey(sender, wrapContext(conversationId)),
      fromCanonicalBase64(wrap),
    );
    if (contentKey.length !== CONTENT_KEY_BYTES) throw new Error("bad wrap");
    return fromUtf8(
      chacha20poly1305(contentKey, fromCanonicalBase64(sealed.n)).decrypt(fromCanonicalBase64(sealed.c)),
    );
  }

  async function openStatic(
    text: string,
    conversation: EnvelopeConversation,
    ownUserId: string,
    ownDeviceId: string | undefined,
    check: SenderCheck | undefined,
    vouch?: SenderVouch,
  ): Promise<string> {
    if (text.startsWith(MULTI_SEAL_PREFIX)) {
      const sealed = parseMultiSeal(text);
      if (ownDeviceId && ownDeviceId !== ownUserId) {
        try {
          return await openMultiAs(sealed, ownDeviceId, conversation.id, check, vouch);
        } catch (error) {
          if (error instanceof SenderMismatchError || error instanceof KeyNotVouchedError) throw error;
        }
      }
      return openMultiAs(sealed, ownUserId, conversation.id, check, vouch);
    }
    if (text.startsWith(PAIR_SEAL_PREFIX)) {
      const peerKey = conversation.peer?.identity_pubkey;
      // Without the peer's key the seal cannot open; reporting it as the body would show and keep ciphertext.
      if (!peerKey) throw new Error("no peer key");
      await vouched(vouch, peerKey);
      const key = await deps.sealKey(peerKey, conversation.id);
      return fromUtf8(unseal(key, fromCanonicalBase64(text.slice(PAIR_SEAL_PREFIX.length))));
    }
    return text;
  }

  return {
    sealStaticOrNothing,
    sealStatic: async (body, conversation, session) =>
      (await sealStaticOrNothing(body, conversation, session)) ?? body,
    openStatic,
  };
}
