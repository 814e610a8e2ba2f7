import { encodedQuery, encodedSegment } from "../pathSegments";
import { ADMIN_CSRF, type OperationContext, type ServiceRecord } from "./context";

export type StatsRange = "today" | "yesterday" | "7d" | "30d";

const FALLBACK_TIME_ZONE = "Europe/Istanbul";

function platformTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || FALLBACK_TIME_ZONE;
  } catch {
    return FALLBACK_TIME_ZONE;
  }
}

/** Days of history the statistics ask for: the range's own span, two weeks for "today". */
export function statsDays(range: string): number {
  if (range === "30d") return 30;
  if (range === "7d") return 7;
  return 14;
}

const olderThan = (before: number, separator: "?" | "&") =>
  before > 0 ? `${separator}before=${encodedQuery(before)}` : "";

/** Operations of the administration console; they run with an administrator session. */
export function adminOperations(ctx: OperationContext) {
  // Console calls carry the header on reads too: the service refuses any console call without it.
  const read = <T = ServiceRecord>(path: string, signal?: AbortSignal) =>
    ctx.call<T>("GET", path, undefined, { headers: { ...ADMIN_CSRF }, ...(signal ? { signal } : {}) });
  const write = <T = ServiceRecord>(path: string, body?: unknown, signal?: AbortSignal) =>
    ctx.call<T>("POST", path, body, { headers: { ...ADMIN_CSRF }, ...(signal ? { signal } : {}) });

  return {
    adminStats: (options: { range?: StatsRange; timeZone?: string; signal?: AbortSignal } = {}) => {
      const range = options.range ?? "today";
      const zone = options.timeZone ?? platformTimeZone();
      return read(
        `/v1/admin/stats?range=${encodedQuery(range)}&days=${statsDays(range)}&tz=${encodedQuery(zone)}`,
        options.signal,
      );
    },
    adminHealth: (signal?: AbortSignal) => read("/v1/admin/health", signal),
    adminEvents: (options: { limit?: number; level?: string; days?: number; signal?: AbortSignal } = {}) => {
      const level = options.level ? `&level=${encodedQuery(options.level)}` : "";
      return read(
        `/v1/admin/events?limit=${encodedQuery(options.limit ?? 1000)}&days=${encodedQuery(options.days ?? 1)}${level}`,
        options.signal,
      );
    },
    adminAccess: (signal?: AbortSignal) => read<{ can_write_incidents: boolean }>("/v1/admin/access", signal),
    adminIncidents: (signal?: AbortSignal) => read("/v1/admin/incidents", signal),
    incidentDetail: async (incident: string, before = 0, signal?: AbortSignal) =>
      read(`/v1/admin/incidents/${encodedSegment(incident)}${olderThan(before, "?")}`, signal),
    acknowledgeIncident: async (incident: string, signal?: AbortSignal) =>
      write(`/v1/admin/incidents/${encodedSegment(incident)}/ack`, undefined, signal),
    incidentAction: async (incident: string, action: ServiceRecord, signal?: AbortSignal) =>
      write(`/v1/admin/incidents/${encodedSegment(incident)}/actions`, action, signal),
    adminConnections: (signal?: AbortSignal) => read("/v1/admin/connections", signal),
    adminAccount: (username: string, before = 0, signal?: AbortSignal) =>
      read(`/v1/admin/accounts?username=${encodedQuery(username)}${olderThan(before, "&")}`, signal),
    adminAccountAction: async (account: string, action: ServiceRecord, signal?: AbortSignal) =>
      write(`/v1/admin/accounts/${encodedSegment(account)}/actions`, action, signal),
    adminTotpStatus: (signal?: AbortSignal) => read<{ enabled: boolean }>("/v1/admin/totp", signal),
    adminTotpSetup: () => ctx.call<{ secret: string; uri: string }>("POST", "/v1/admin/totp/setup"),
    adminTotpEnable: (code: string) =>
      ctx.call<{ enabled: boolean }>("POST", "/v1/admin/totp/enable", { code }),
    adminTotpDisable: (code: string) =>
      ctx.call<{ enabled: boolean }>("POST", "/v1/admin/totp/disable", { code }),
  };
}
