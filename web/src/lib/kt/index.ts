export { checkBinding } from "./checkBinding";
export type { KtCheckResult, KtFailureReason } from "./checkResult";
export { checkOwnDeviceLog, type DeviceKeyRecord, verifyDeviceBinding } from "./deviceChecks";
export {
  configureKtEnvironment,
  installKtEnvironment,
  type KtEnvironment,
  type KtSession,
  ktEnvironment,
  sessionLogAccess,
} from "./ktEnvironment";
export { type KtLogAccess, ktLogAccessOver } from "./logAccess";
export type { KeyValueStorage, KtLogState } from "./logState";
export { leafHash, leafInput, nodeHash, verifyConsistency, verifyInclusion } from "./merkle";
export { type Cosignature, cosignMessage, type TreeHead, verifyCosig, verifyHead } from "./treeHead";
export { checkWitnesses, parseWitnessConfig, type WitnessConfig } from "./witnesses";
