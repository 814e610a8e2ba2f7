import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { fromCanonicalBase64, fromUtf8 } from "../../bytes";

const NONCE_BYTES = 12;

/** Opens an identity-key ciphertext of the oldest secret chats (never produced any more). */
export async function openSecretV1(
  secretV1Key: (peerKey: string, conversationId: string) => Promise<Uint8Array>,
  peerIdentityKey: string,
  ciphertext: string,
  conversationId: string,
): Promise<string> {
  const sealed = fromCanonicalBase64(ciphertext);
  if (sealed.length < NONCE_BYTES) throw new Error("bad ciphertext");
  const key = await secretV1Key(peerIdentityKey, conversationId);
  return fromUtf8(
    chacha20poly1305(key, sealed.subarray(0, NONCE_BYTES)).decrypt(sealed.subarray(NONCE_BYTES)),
  );
}
