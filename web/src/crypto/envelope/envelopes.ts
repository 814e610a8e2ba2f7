import type { HistoryQuery } from "../../vault/history";
import {
  isDeviceEnvelope,
  openDeviceEnvelope,
  openDeviceEnvelopeFrom,
  sealDeviceEnvelope,
} from "./deviceEnvelope";
import { createDeviceSessions, type DeviceSessions } from "./deviceSessions";
import type { EnvelopeDeps } from "./envelopeDeps";
import { NotForThisDeviceError, SenderMismatchError } from "./errors";
import {
  BEFORE_DEVICE_LINKED_NOTICE,
  DELETED_NOTICE,
  GROUP_DEVICE_NOT_READY,
  GROUP_KEY_MISSING_NOTICE,
  LOADING_NOTICE,
  OLD_DEVICE_SEAL_NOTICE,
  SECRET_KEY_NOT_READY,
  SECRET_UNREADABLE_NOTICE,
  SENDER_UNVERIFIED_NOTICE,
} from "./notices";
import { type SenderCheck, senderKeyCheck } from "./senderKeyCheck";
import {
  type EnvelopeConversation,
  type EnvelopeMessage,
  type EnvelopeSession,
  isEncryptedConversation,
  type SealedFields,
} from "./types";

const GROUP_PREFIX = "WSg1.";
const PENDING_BODY_PREFIX = "SRv1.";

const isStaticSeal = (text: string | null | undefined): text is string =>
  typeof text === "string" && (text.startsWith("WSv1.") || text.startsWith("WSv1G."));

export interface Envelopes extends DeviceSessions {
  sealForConversation(
    plaintext: string,
    conversation: EnvelopeConversation | null | undefined,
    session: EnvelopeSession,
  ): Promise<SealedFields>;
  openMessage<M extends EnvelopeMessage>(
    message: M,
    session: EnvelopeSession,
    conversation: EnvelopeConversation | null | undefined,
  ): Promise<M>;
  sealDeviceEnvelope(
    plaintext: string,
    ownDeviceId: string,
    ownIdentityKey: string,
    deviceIds: string[],
  ): Promise<string>;
  openDeviceEnvelope(text: string, ownDeviceId: string, senderCheck?: SenderCheck): Promise<string>;
}

function historyQuery(
  message: EnvelopeMessage,
  conversation: EnvelopeConversation | null | undefined,
): HistoryQuery {
  let expiresAt = message.expires_at ?? "";
  const disappear = conversation?.disappear_sec ?? 0;
  if (!expiresAt && disappear > 0) {
    const created = Date.parse(message.created_at);
    if (!Number.isNaN(created)) expiresAt = new Date(created + disappear * 1000).toISOString();
  }
  return {
    messageId: message.status === "pending" ? "" : message.id,
    clientId: message.client_id ?? "",
    senderId: message.sender_id,
    kind: message.kind,
    createdAt: message.created_at,
    ...(expiresAt ? { expiresAt } : {}),
  };
}

export function createEnvelopes(deps: EnvelopeDeps): Envelopes {
  const sessions = createDeviceSessions(deps);
  const { ratchet } = deps;

  async function sealForConversation(
    plaintext: string,
    conversation: EnvelopeConversation | null | undefined,
    session: EnvelopeSession,
  ): Promise<SealedFields> {
    if (!conversation || !isEncryptedConversation(conversation)) return { body: plaintext };
    const refreshed = await sessions.refreshSealKeys(session, conversation);
    const devices = await sessions.ensureDeviceSessions(session, refreshed);
    if (refreshed.type === "group") {
      if (!deps.group || !devices?.length) throw new Error(GROUP_DEVICE_NOT_READY);
      return deps.group.seal(plaintext, refreshed, devices, session);
    }
    if (devices?.length) {
      const ciphertext = await sealDeviceEnvelope(
        ratchet,
        plaintext,
        session.device_id,
        await deps.ownIdentityKey(),
        devices,
      );
      return { body: "", ciphertext };
    }
    if (!deps.legacy) throw new Error(SECRET_KEY_NOT_READY);
    return deps.legacy.seal(plaintext, conversation, session);
  }

  async function requireVouched(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    message: EnvelopeMessage,
    identityKey: string,
  ): Promise<void> {
    const vouched = await deps.legacy?.vouchSender(session, conversation, message.sender_id, identityKey);
    if (deps.legacy && !vouched) throw new Error("sender key refused by the key log");
  }

  async function openStaticSeal(
    text: string,
    conversation: EnvelopeConversation,
    session: EnvelopeSession,
    senderId: string,
    check: SenderCheck | undefined,
  ): Promise<string> {
    const legacy = deps.legacy;
    if (!legacy) throw new Error("static seal not available");
    const vouch = (identityKey: string) => legacy.vouchSender(session, conversation, senderId, identityKey);
    return legacy.openStatic(text, conversation, session.user.id, session.device_id, check, vouch);
  }

  async function openPerDevice(
    message: EnvelopeMessage,
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    text: string,
  ): Promise<string> {
    // Without a known sender nothing vouches for the envelope's device; it is not opened.
    if (!message.sender_id) throw new SenderMismatchError();
    const ownKey = await deps.ownIdentityKey();
    const admitDevice = (identityKey: string, deviceId: string) =>
      deps.verifyDeviceBinding(session, message.sender_id, {
        device_id: deviceId,
        identity_pubkey: identityKey,
      });
    const open = (current: EnvelopeConversation) =>
      openDeviceEnvelopeFrom(
        ratchet,
        text,
        session.device_id,
        senderKeyCheck(current, session.user.id, message.sender_id, ownKey),
        admitDevice,
      );
    let opened: { plaintext: string; from: string };
    try {
      opened = await open(conversation);
    } catch (error) {
      // A device that joined after this conversation was loaded is not listed yet: look once more.
      if (!(error instanceof Error) || error.message !== "sender key mismatch") throw error;
      const refreshed = await sessions.refreshSealKeys(session, conversation);
      if (refreshed === conversation) throw error;
      opened = await open(refreshed);
    }
    if (message.kind === "skdm" && deps.group) {
      try {
        deps.group.acceptShare(conversation.id, opened.from, message.sender_id, JSON.parse(opened.plaintext));
      } catch {
        // An unusable share is ignored; the message itself opened.
      }
    }
    return opened.plaintext;
  }

  async function openStaticOutcome(
    text: string,
    message: EnvelopeMessage,
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
  ): Promise<{ plaintext: string } | { notice: string }> {
    try {
      const check = senderKeyCheck(conversation, session.user.id, message.sender_id);
      return { plaintext: await openStaticSeal(text, conversation, session, message.sender_id, check) };
    } catch (error) {
      if (error instanceof SenderMismatchError) return { notice: SENDER_UNVERIFIED_NOTICE };
      return {
        notice: isEncryptedConversation(conversation) ? SECRET_UNREADABLE_NOTICE : OLD_DEVICE_SEAL_NOTICE,
      };
    }
  }

  /** Opens `ciphertext`: its plaintext, a notice that is final, or undefined when no form applies. */
  async function openCiphertext(
    message: EnvelopeMessage,
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    ciphertext: string,
  ): Promise<{ plaintext: string } | { notice: string } | undefined> {
    if (ciphertext.startsWith(GROUP_PREFIX)) {
      if (!deps.group) return { notice: GROUP_KEY_MISSING_NOTICE };
      try {
        return { plaintext: await deps.group.open(conversation.id, ciphertext, message.sender_id) };
      } catch (error) {
        if (deps.group.isMissingKey(error)) return { notice: GROUP_KEY_MISSING_NOTICE };
        throw error;
      }
    }
    if (isDeviceEnvelope(ciphertext)) {
      try {
        return { plaintext: await openPerDevice(message, session, conversation, ciphertext) };
      } catch (error) {
        if (error instanceof NotForThisDeviceError) return { notice: BEFORE_DEVICE_LINKED_NOTICE };
        throw error;
      }
    }
    if (isStaticSeal(ciphertext)) return openStaticOutcome(ciphertext, message, session, conversation);
    if (message.ratchet_header) {
      const peerKey = conversation.peer?.identity_pubkey ?? "";
      // The first message of a conversation's session sets it up with the key the service lists.
      if (!ratchet.hasSession(conversation.id)) await requireVouched(session, conversation, message, peerKey);
      return {
        plaintext: await ratchet.ratchetDecrypt(conversation.id, peerKey, ciphertext, message.ratchet_header),
      };
    }
    const peerKey = conversation.peer?.identity_pubkey;
    if (peerKey) {
      if (!deps.legacy) throw new Error("identity-key decryption not available");
      return { plaintext: await deps.legacy.openSecretV1(peerKey, ciphertext, conversation.id) };
    }
    return undefined;
  }

  async function openMessage<M extends EnvelopeMessage>(
    message: M,
    session: EnvelopeSession,
    conversation: EnvelopeConversation | null | undefined,
  ): Promise<M> {
    const encrypted = isEncryptedConversation(conversation);
    const ownConversation = encrypted && conversation?.id === message.conversation_id;
    const owner = session.user.id;
    const query = historyQuery(message, conversation);
    const withBody = (body: string): M => ({ ...message, body });
    const history = deps.history;

    try {
      if (message.deleted_at) {
        if (encrypted) history.delete(owner, message.conversation_id, query);
        return withBody(DELETED_NOTICE);
      }
      if (ownConversation) {
        const known = history.get(owner, message.conversation_id, query);
        if (known !== undefined) {
          history.put(owner, message.conversation_id, query, known);
          return withBody(known);
        }
      }
    } catch {
      // The history is a cache; a failure here only means opening afresh.
    }
    if (
      message.body?.startsWith(PENDING_BODY_PREFIX) ||
      message.ciphertext?.startsWith(PENDING_BODY_PREFIX)
    ) {
      return withBody(LOADING_NOTICE);
    }

    const succeed = (plaintext: string): M => {
      if (ownConversation) {
        try {
          history.put(owner, message.conversation_id, query, plaintext);
        } catch {
          // The body is still shown; the history write is retried on the next opening.
        }
      }
      if (encrypted && message.kind === "callkey" && conversation) {
        try {
          deps.acceptCallKey?.(conversation.id, message.sender_id, plaintext);
        } catch {
          // An invalid call key changes nothing.
        }
      }
      return withBody(plaintext);
    };

    if (isStaticSeal(message.body) && conversation) {
      const outcome = await openStaticOutcome(message.body, message, session, conversation);
      return "notice" in outcome ? withBody(outcome.notice) : succeed(outcome.plaintext);
    }

    if (message.ciphertext && conversation) {
      try {
        const outcome = await openCiphertext(message, session, conversation, message.ciphertext);
        if (outcome && "notice" in outcome) return withBody(outcome.notice);
        if (outcome) return succeed(outcome.plaintext);
      } catch (error) {
        return withBody(
          error instanceof SenderMismatchError ? SENDER_UNVERIFIED_NOTICE : SECRET_UNREADABLE_NOTICE,
        );
      }
    }
    return message;
  }

  return {
    ...sessions,
    sealForConversation,
    openMessage,
    sealDeviceEnvelope: (plaintext, ownDeviceId, ownIdentityKey, deviceIds) =>
      sealDeviceEnvelope(ratchet, plaintext, ownDeviceId, ownIdentityKey, deviceIds),
    openDeviceEnvelope: (text, ownDeviceId, senderCheck) =>
      openDeviceEnvelope(ratchet, text, ownDeviceId, senderCheck),
  };
}
