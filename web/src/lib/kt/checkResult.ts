export type KtFailureReason =
  | "unavailable"
  | "the log has no entry for this device"
  | "malformed proof"
  | "log key changed"
  | "bad head signature"
  | "the log lists a different key for this device"
  | "inclusion proof failed"
  | "log changed without growing"
  | "the log was rewritten"
  | "the log shrank"
  | "a witness saw a different log";

/** `witnessed` counts the configured witnesses that agree, when a witness configuration was given. */
export type KtCheckResult = { ok: true; witnessed?: number } | { ok: false; reason: KtFailureReason };

export const ktFailure = (reason: KtFailureReason): KtCheckResult => ({ ok: false, reason });
