import type { LegacyForms } from "../envelope/envelopeDeps";
import type { EnvelopeConversation, EnvelopeSession, SealedFields } from "../envelope/types";
import type { KeyPairRecord, PrekeyBundle, RatchetHeader } from "../ratchet/types";
import type { X25519 } from "../ratchet/x25519";
import { createConversationSessions } from "./conversationSession";
import { sealLegacy } from "./legacySeal";
import { createPeerKeyCheck, type PeerKeyCheckDeps } from "./peerKeys";
import { createSealKeys } from "./sealKeys";
import { openSecretV1 } from "./secretV1";
import { createStaticSeals } from "./staticSeal";

export interface LegacyFormDeps extends PeerKeyCheckDeps {
  ratchet: {
    hasSession(sessionKey: string): boolean;
    initiateSession(sessionKey: string, bundle: PrekeyBundle): Promise<void>;
    ratchetEncrypt(
      sessionKey: string,
      plaintext: string,
    ): Promise<{ ciphertext: string; header: RatchetHeader }>;
  };
  ownIdentity(): Promise<KeyPairRecord>;
  x25519: X25519;
  randomBytes(length: number): Uint8Array;
  fetchBundle(session: EnvelopeSession, userId: string): Promise<PrekeyBundle | undefined>;
  isCurrentSession(session: EnvelopeSession): boolean;
}

/** The older secret-chat forms over one device's keys: what the envelope entry points plug in. */
export function createLegacyForms(deps: LegacyFormDeps) {
  const sealKeys = createSealKeys(deps);
  const peerKeys = createPeerKeyCheck(deps);
  const statics = createStaticSeals({
    sealKey: sealKeys.sealKey,
    ownIdentityKey: async () => (await deps.ownIdentity()).publicKey,
    randomBytes: deps.randomBytes,
    vouchKeys: peerKeys.vouchKeys,
  });
  const sessions = createConversationSessions({
    ratchet: deps.ratchet,
    fetchBundle: deps.fetchBundle,
    isCurrentSession: deps.isCurrentSession,
    vouchBundle: (session, userId, bundle, conversation) =>
      peerKeys.vouchKeys(session, conversation, [
        {
          userId,
          deviceId: bundle.device_id,
          identityKey: bundle.identity_pubkey,
          signingKey: bundle.signing_pubkey,
        },
      ]),
  });
  const sealLegacyWith = (
    body: string,
    conversation: EnvelopeConversation | null | undefined,
    session: EnvelopeSession,
  ) =>
    sealLegacy(
      { ratchet: deps.ratchet, sealStaticOrNothing: statics.sealStaticOrNothing },
      body,
      conversation,
      session,
    );

  const forms: LegacyForms = {
    async seal(plaintext, conversation, session): Promise<SealedFields> {
      await sessions.ensureConversationSession(session, conversation);
      return sealLegacyWith(plaintext, conversation, session);
    },
    openStatic: statics.openStatic,
    vouchSender: async (session, conversation, userId, identityKey) =>
      identityKey === (await deps.ownIdentity()).publicKey ||
      peerKeys.vouchKeys(session, conversation, [{ userId, identityKey }]),
    openSecretV1: (peerKey, ciphertext, conversationId) =>
      openSecretV1(sealKeys.secretV1Key, peerKey, ciphertext, conversationId),
  };

  return {
    forms,
    sealKey: sealKeys.sealKey,
    sealStatic: statics.sealStatic,
    openStatic: statics.openStatic,
    openSecretV1: forms.openSecretV1,
    ensureConversationSession: sessions.ensureConversationSession,
    sealLegacy: sealLegacyWith,
    /** Every identity change: keys and vouchers of the old identity are not reused. */
    clearSealKeyCache() {
      sealKeys.clearSealKeyCache();
      peerKeys.forgetVouched();
    },
    /** Called whenever the live connection starts or stops. */
    renewConnectionScope() {
      sessions.renewConnectionScope();
      peerKeys.forgetVouched();
    },
  };
}

export type LegacyFormsOfDevice = ReturnType<typeof createLegacyForms>;
