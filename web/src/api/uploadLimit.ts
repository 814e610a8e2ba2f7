/** The upload limit until the account's own limit is known: 2 GiB. */
export const DEFAULT_UPLOAD_LIMIT = 2_147_483_648;

let currentLimit = DEFAULT_UPLOAD_LIMIT;

/** The largest file the account may upload, for this page life. */
export function uploadLimit(): number {
  return currentLimit;
}

/** Takes the account's limit from the `me` reply: a positive number replaces it, anything else restores the default. */
export function applyUploadLimit(value: unknown): void {
  currentLimit =
    typeof value === "number" && Number.isFinite(value) && value > 0 ? value : DEFAULT_UPLOAD_LIMIT;
}

/** The member of the `me` reply that carries the account's upload limit (`plan.file_bytes`). */
export function uploadLimitOfMe(reply: { plan?: unknown }): unknown {
  return typeof reply.plan === "object" && reply.plan !== null
    ? (reply.plan as { file_bytes?: unknown }).file_bytes
    : undefined;
}

/** "Dosya en fazla N GB olabilir" with N the limit in whole GiB. */
export function uploadLimitText(limit: number): string {
  return `Dosya en fazla ${Math.round(limit / 2 ** 30)} GB olabilir`;
}
