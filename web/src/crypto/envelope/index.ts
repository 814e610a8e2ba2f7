export { isDeviceEnvelope, parseDeviceEnvelope } from "./deviceEnvelope";
export type { DeviceKeyRecord, EnvelopeDeps, GroupForms, LegacyForms } from "./envelopeDeps";
export { createEnvelopes, type Envelopes } from "./envelopes";
export { NotForThisDeviceError, SenderMismatchError } from "./errors";
export { type SenderCheck, senderKeyCheck } from "./senderKeyCheck";
export type { EnvelopeConversation, EnvelopeMessage, EnvelopeSession, SealedFields, SealKey } from "./types";
export { isEncryptedConversation } from "./types";
