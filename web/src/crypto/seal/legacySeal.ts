import { SECRET_KEY_NOT_READY } from "../envelope/notices";
import {
  type EnvelopeConversation,
  type EnvelopeSession,
  isEncryptedConversation,
  type SealedFields,
} from "../envelope/types";
import type { RatchetHeader } from "../ratchet/types";

export interface LegacySealDeps {
  ratchet: {
    hasSession(sessionKey: string): boolean;
    ratchetEncrypt(
      sessionKey: string,
      plaintext: string,
    ): Promise<{ ciphertext: string; header: RatchetHeader }>;
  };
  sealStaticOrNothing(
    body: string,
    conversation: EnvelopeConversation,
    session: EnvelopeSession,
  ): Promise<string | undefined>;
}

/** Seals on the older secret-chat path: the per-conversation session, else a static seal. */
export async function sealLegacy(
  deps: LegacySealDeps,
  body: string,
  conversation: EnvelopeConversation | null | undefined,
  session: EnvelopeSession,
): Promise<SealedFields> {
  if (!conversation || !isEncryptedConversation(conversation)) return { body };
  if (deps.ratchet.hasSession(conversation.id)) {
    const { ciphertext, header } = await deps.ratchet.ratchetEncrypt(conversation.id, body);
    return { body: "", ciphertext, ratchet_header: JSON.stringify(header) };
  }
  // Whether a seal was made, not what the text looks like: a body typed as "WSv1…" must never go out as is.
  const sealed = await deps.sealStaticOrNothing(body, conversation, session);
  if (sealed === undefined) throw new Error(SECRET_KEY_NOT_READY);
  return { body: "", ciphertext: sealed };
}
