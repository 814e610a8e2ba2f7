import type { KeyValueStorage } from "../../lib/kt/logState";
import { type SafetyState, safetyState } from "./safetyState";

/** The members of a conversation record the header reads. */
export interface HeaderConversation {
  id: string;
  type: string;
  encrypted?: boolean;
  peer?: { identity_pubkey?: string | null } | null;
}

export const GROUP_ENCRYPTED_BANNER = "Bu grubun mesajları uçtan uca şifrelidir; sunucu okuyamaz.";

/** Safety numbers exist only for secret chats whose peer has an identity key. */
export function hasSafetyNumber(conversation: HeaderConversation): boolean {
  return conversation.type === "secret" && !!conversation.peer?.identity_pubkey;
}

export function conversationSafetyState(
  conversation: HeaderConversation,
  ownIdentityKey: string,
  storage?: KeyValueStorage,
): SafetyState {
  if (!hasSafetyNumber(conversation)) return "none";
  return safetyState(conversation.id, ownIdentityKey, conversation.peer?.identity_pubkey ?? "", storage);
}

export function secretChatSubtitleKey(state: SafetyState): string {
  if (state === "verified") return "secret.subtitleVerified";
  if (state === "changed") return "secret.subtitleChanged";
  return "secret.subtitle";
}

/** The notice at the top of an encrypted conversation: a dictionary key, or the group's own literal. */
export function encryptedConversationNotice(
  conversation: HeaderConversation,
  state: SafetyState,
): { key: string } | { text: string } {
  if (state === "changed") return { key: "safety.changed" };
  if (conversation.type === "group") return { text: GROUP_ENCRYPTED_BANNER };
  return { key: "secret.banner" };
}
