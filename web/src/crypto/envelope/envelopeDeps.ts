import type { HistoryQuery } from "../../vault/history";
import type { PrekeyBundle } from "../ratchet/types";
import type { EnvelopeRatchet } from "./deviceEnvelope";
import type { SenderCheck } from "./senderKeyCheck";
import type {
  ConversationMember,
  EnvelopeConversation,
  EnvelopeSession,
  SealedFields,
  SealKey,
} from "./types";

/** A device key record of the device list: a bundle plus its device id. */
export type DeviceKeyRecord = PrekeyBundle & { device_id: string };

/** The keys of a device that the log binds to it. */
export type BoundDeviceKeys = Pick<DeviceKeyRecord, "device_id" | "identity_pubkey" | "signing_pubkey">;

/** The secret-chat history of the encrypted local store. */
export interface PlaintextHistory {
  get(ownerId: string, conversationId: string, query: HistoryQuery): string | undefined;
  put(ownerId: string, conversationId: string, query: HistoryQuery, body: string): void;
  delete(ownerId: string, conversationId: string, query: HistoryQuery): void;
}

/** Group messages under sender keys, built elsewhere and plugged in here. */
export interface GroupForms {
  seal(
    plaintext: string,
    conversation: EnvelopeConversation,
    deviceIds: string[],
    session: EnvelopeSession,
  ): Promise<SealedFields>;
  open(conversationId: string, text: string, senderId: string): Promise<string>;
  acceptShare(conversationId: string, fromDeviceId: string, senderId: string, share: unknown): void;
  isMissingKey(error: unknown): boolean;
}

/** The older secret-chat forms (per-conversation sessions and static seals), plugged in here. */
export interface LegacyForms {
  seal(
    plaintext: string,
    conversation: EnvelopeConversation,
    session: EnvelopeSession,
  ): Promise<SealedFields>;
  openStatic(
    text: string,
    conversation: EnvelopeConversation,
    ownUserId: string,
    ownDeviceId: string,
    check: SenderCheck | undefined,
    vouch?: (identityKey: string) => Promise<boolean>,
  ): Promise<string>;
  openSecretV1(peerIdentityKey: string, ciphertext: string, conversationId: string): Promise<string>;
  /**
   * Whether the key log lets a key the service lists for `userId` be used as that user's, before a
   * received message sets anything up with it; this device's own key needs no voucher.
   */
  vouchSender(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    userId: string,
    identityKey: string,
  ): Promise<boolean>;
}

export interface EnvelopeDeps {
  ratchet: EnvelopeRatchet & { initiateSession(sessionKey: string, bundle: PrekeyBundle): Promise<void> };
  ownIdentityKey(): Promise<string>;
  fetchDeviceKeys(session: EnvelopeSession, userId: string): Promise<DeviceKeyRecord[]>;
  fetchConversation(
    session: EnvelopeSession,
    conversationId: string,
  ): Promise<EnvelopeConversation | undefined>;
  /** The log check of a device's keys; a received message names no signing key. */
  verifyDeviceBinding(session: EnvelopeSession, userId: string, record: BoundDeviceKeys): Promise<boolean>;
  /** Whether this session is still the connected one (same user and device). */
  isCurrentSession(session: EnvelopeSession): boolean;
  /** Writes refreshed member keys into the conversation list. */
  updateSealKeys(conversationId: string, sealKeys: SealKey[], members?: ConversationMember[]): void;
  history: PlaintextHistory;
  now(): number;
  group?: GroupForms;
  legacy?: LegacyForms;
  /** Hands an opened call key of an encrypted conversation to the call key store. */
  acceptCallKey?(conversationId: string, senderId: string, plaintext: string): void;
}
