import type { EnvelopeConversation } from "./types";

/**
 * Accepts an identity key as the sender's. With a device id the key must be listed for that very device
 * of the sender, so a member cannot speak under another user's device.
 */
export type SenderCheck = (identityKey: string, deviceId?: string) => boolean;

export function senderKeyCheck(
  conversation: EnvelopeConversation,
  ownUserId: string,
  senderId: string,
  ownIdentityKey?: string,
): SenderCheck | undefined {
  if (!senderId) return undefined;
  const sealKeys = conversation.seal_keys ?? [];
  return (identityKey, deviceId) => {
    if (!identityKey) return false;
    if (deviceId !== undefined) {
      return sealKeys.some(
        (key) =>
          key.user_id === senderId && key.device_id === deviceId && key.identity_pubkey === identityKey,
      );
    }
    return (
      sealKeys.some((key) => key.user_id === senderId && key.identity_pubkey === identityKey) ||
      (conversation.peer?.id === senderId && conversation.peer.identity_pubkey === identityKey) ||
      (conversation.members ?? []).some(
        (member) => member.id === senderId && member.identity_pubkey === identityKey,
      ) ||
      (senderId === ownUserId && !!ownIdentityKey && ownIdentityKey === identityKey)
    );
  };
}
