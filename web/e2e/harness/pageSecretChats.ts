// This device's secret chats over the page's encrypted store, wired as the client wires them, so a test can
// seal and open messages on a device whose keys came from a backup restored through the client's screens.
import { createPageSecretChats, wirePage } from "../../src/app/wiring";
import type { EnvelopeConversation, EnvelopeMessage, EnvelopeSession } from "../../src/crypto/envelope";
import { pageKeys } from "../../src/crypto/identity/pageKeys";
import { flushVault, vaultedIdentityKey, vaultReady } from "../../src/vault/vault";

wirePage();
// As the client does before any sign-in: sessions are read from the loaded store only.
await vaultReady();
const chats = await createPageSecretChats(await pageKeys());

export async function seal(session: EnvelopeSession, conversation: EnvelopeConversation, text: string) {
  const sealed = await chats.envelopes.sealForConversation(text, conversation, session);
  await flushVault();
  return sealed;
}

export async function open(
  session: EnvelopeSession,
  conversation: EnvelopeConversation,
  message: EnvelopeMessage,
) {
  const opened = await chats.envelopes.openMessage(message, session, conversation);
  await flushVault();
  return opened.body;
}

export const identityKey = vaultedIdentityKey;
