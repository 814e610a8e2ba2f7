import { serviceApi } from "../../api/catalogue";
import { readStoredSession } from "../../api/session";
import { verifyDeviceBinding } from "../../lib/kt";
import { historyDelete, historyGet, historyPut } from "../../vault/vault";
import { ensureIdentity } from "../identity/identity";
import * as pairwise from "../ratchet";
import { legacyForms, setCurrentSessionTest } from "../seal";
import type { DeviceKeyRecord, EnvelopeDeps } from "./envelopeDeps";
import { createEnvelopes } from "./envelopes";
import type { EnvelopeConversation, EnvelopeSession } from "./types";

export { isDeviceEnvelope, parseDeviceEnvelope } from "./deviceEnvelope";
export type { GroupForms, LegacyForms } from "./envelopeDeps";
export { NotForThisDeviceError, SenderMismatchError } from "./errors";
export { type SenderCheck, senderKeyCheck } from "./senderKeyCheck";
export type { EnvelopeConversation, EnvelopeMessage, EnvelopeSession, SealedFields, SealKey } from "./types";
export { isEncryptedConversation } from "./types";

/** What the messaging runtime and the other sealed forms plug in once they exist. */
export type EnvelopeHooks = Pick<
  EnvelopeDeps,
  "isCurrentSession" | "updateSealKeys" | "group" | "legacy" | "acceptCallKey"
>;

const sameDevice = (session: EnvelopeSession) => {
  const stored = readStoredSession();
  return stored?.user?.id === session.user.id && stored?.device_id === session.device_id;
};

let hooks: EnvelopeHooks = { isCurrentSession: sameDevice, updateSealKeys: () => {}, legacy: legacyForms };
setCurrentSessionTest((session) => hooks.isCurrentSession(session));

export function configureEnvelopes(overrides: Partial<EnvelopeHooks>): void {
  hooks = { ...hooks, ...overrides };
}

const envelopes = createEnvelopes({
  ratchet: pairwise,
  ownIdentityKey: async () => (await ensureIdentity()).publicKey,
  fetchDeviceKeys: async (session, userId) => {
    const reply = await serviceApi(session).deviceKeys(userId);
    return (Array.isArray(reply.devices) ? reply.devices : []) as unknown as DeviceKeyRecord[];
  },
  fetchConversation: async (session, id) =>
    (await serviceApi(session).conversation(id)).conversation as unknown as EnvelopeConversation | undefined,
  verifyDeviceBinding: (session, userId, record) => verifyDeviceBinding(session, userId, record),
  isCurrentSession: (session) => hooks.isCurrentSession(session),
  updateSealKeys: (id, sealKeys, members) => hooks.updateSealKeys(id, sealKeys, members),
  history: {
    get: historyGet,
    put: historyPut,
    delete: historyDelete,
  },
  now: () => Date.now(),
  get group() {
    return hooks.group;
  },
  get legacy() {
    return hooks.legacy;
  },
  acceptCallKey: (id, sender, plaintext) => hooks.acceptCallKey?.(id, sender, plaintext),
});

export const {
  sealForConversation,
  openMessage,
  sealDeviceEnvelope,
  openDeviceEnvelope,
  ensureDeviceSessions,
  refreshSealKeys,
} = envelopes;
