/** The parts of the service's records that sealing and opening read. */

export interface SealKey {
  user_id: string;
  device_id: string;
  identity_pubkey: string;
  live?: boolean;
  v2?: boolean;
}

export interface ConversationPeer {
  id: string;
  identity_pubkey?: string | null;
}

export interface ConversationMember {
  id: string;
  identity_pubkey?: string | null;
}

export interface EnvelopeConversation {
  id: string;
  type: string;
  encrypted?: boolean;
  peer?: ConversationPeer | null;
  members?: ConversationMember[] | null;
  seal_keys?: SealKey[] | null;
  disappear_sec?: number | null;
}

export interface EnvelopeMessage {
  id: string;
  conversation_id: string;
  sender_id: string;
  client_id?: string | null;
  kind: string;
  body: string;
  ciphertext?: string | null;
  ratchet_header?: string | null;
  created_at: string;
  deleted_at?: string | null;
  expires_at?: string | null;
  status?: string;
}

/** The signed-in session (user and device) on whose behalf messages are sealed and opened. */
export interface EnvelopeSession {
  access_token: string;
  user: { id: string };
  device_id: string;
}

/** The fields a sealed message is sent with. */
export interface SealedFields {
  body: string;
  ciphertext?: string;
  ratchet_header?: string;
}

export function isEncryptedConversation(conversation: EnvelopeConversation | null | undefined): boolean {
  return !!conversation && (conversation.type === "secret" || conversation.encrypted === true);
}
