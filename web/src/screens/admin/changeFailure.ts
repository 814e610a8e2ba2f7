import { ApiError } from "../../api/errors";

/** A failed change: the dictionary key shown, and whether it may have been applied (kept for a retry). */
export interface ChangeFailure {
  key: string;
  uncertain: boolean;
}

const statusOf = (error: unknown) => (error instanceof ApiError ? error.status : 0);
const codeOf = (error: unknown) => (error instanceof ApiError ? error.code : undefined);

/** No reply, a time-out or a server failure: the change may have been applied. */
export function isUncertain(error: unknown): boolean {
  const status = statusOf(error);
  return status === 0 || status >= 500;
}

export function incidentFailure(error: unknown): ChangeFailure {
  const status = statusOf(error);
  const code = codeOf(error);
  if (code === "incident_conflict") return { key: "incident.conflict", uncertain: false };
  if (code === "incident_active") return { key: "incident.stillActive", uncertain: false };
  if (code === "incident_rate" || status === 429) return { key: "incident.rate", uncertain: false };
  if (code === "incident_history_full") return { key: "incident.full", uncertain: false };
  if (status === 401 || status === 403) return { key: "incident.forbidden", uncertain: false };
  if (isUncertain(error)) return { key: "incident.uncertain", uncertain: true };
  return { key: "incident.failed", uncertain: false };
}

export function accountFailure(error: unknown): ChangeFailure {
  const status = statusOf(error);
  const code = codeOf(error);
  if (code === "account_conflict") return { key: "account.conflict", uncertain: false };
  if (code === "account_history_full") return { key: "account.full", uncertain: false };
  if (status === 401 || status === 403) return { key: "account.forbidden", uncertain: false };
  if (status === 429) return { key: "account.rate", uncertain: false };
  if (status === 404) return { key: "account.notFound", uncertain: false };
  if (isUncertain(error)) return { key: "account.uncertain", uncertain: true };
  return { key: "account.failed", uncertain: false };
}
