import { serviceApi } from "../../api/catalogue";
import type { ApiSession } from "../../api/session";
import { verifyDeviceBinding } from "../../lib/kt";
import type { DeviceKeyRecord } from "../envelope/envelopeDeps";
import type { EnvelopeSession } from "../envelope/types";
import { ensureIdentity } from "../identity/identity";
import { onIdentityRotated } from "../identity/identityRotation";
import * as pairwise from "../ratchet";
import type { PrekeyBundle } from "../ratchet/types";
import { platformBackend } from "../ratchet/x25519";
import { mirrorDefaultSecret } from "./chatType";
import { createLegacyForms } from "./legacyForms";

export {
  type ChatPartner,
  type ChatType,
  chooseChatType,
  DEFAULT_SECRET_KEY,
  type ExistingChat,
  mirrorDefaultSecret,
  readDefaultSecret,
} from "./chatType";
export { isStaticSeal } from "./staticSeal";

let currentSessionTest: (session: EnvelopeSession) => boolean = () => true;

/** This page's older secret-chat forms, over its own keys, sessions and the service. */
const legacy = createLegacyForms({
  ratchet: pairwise,
  ownIdentity: ensureIdentity,
  x25519: platformBackend,
  randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
  fetchBundle: async (session, userId) =>
    (await serviceApi(session).keyBundle(userId)).bundle as unknown as PrekeyBundle | undefined,
  fetchDeviceKeys: async (session, userId) => {
    const reply = await serviceApi(session).deviceKeys(userId);
    return (Array.isArray(reply.devices) ? reply.devices : []) as unknown as DeviceKeyRecord[];
  },
  verifyDeviceBinding: (session, userId, record) => verifyDeviceBinding(session, userId, record),
  isCurrentSession: (session) => currentSessionTest(session),
});

/** The envelope entry points hand the older forms to these. */
export const legacyForms = legacy.forms;

/** Lets the envelope wiring share its test of the connected session. */
export function setCurrentSessionTest(test: (session: EnvelopeSession) => boolean): void {
  currentSessionTest = test;
}

export const {
  sealKey,
  sealStatic,
  openStatic,
  openSecretV1,
  ensureConversationSession,
  sealLegacy,
  clearSealKeyCache,
  renewConnectionScope,
} = legacy;

onIdentityRotated(clearSealKeyCache);

/** Copies the account's default for new chats into the local preference; failures are ignored. */
export async function syncDefaultSecretPreference(session: ApiSession): Promise<void> {
  try {
    const reply = await serviceApi(session).privacy();
    mirrorDefaultSecret(reply.privacy, globalThis.localStorage);
  } catch {
    // The preference keeps its previous value until the next start or settings visit.
  }
}
