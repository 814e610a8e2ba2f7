export {
  type ChatPartner,
  type ChatType,
  chooseChatType,
  DEFAULT_SECRET_KEY,
  type ExistingChat,
  mirrorDefaultSecret,
  readDefaultSecret,
} from "./chatType";
export { syncDefaultSecretPreference } from "./defaultSecretPreference";
export { createLegacyForms, type LegacyFormDeps, type LegacyFormsOfDevice } from "./legacyForms";
export { isStaticSeal } from "./staticSeal";
