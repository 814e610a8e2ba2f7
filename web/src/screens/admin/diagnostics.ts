import type { EventReport, HealthReport, StatsReport } from "./dashboardStore";
import type { Check, Issue, SourceName, SourceStatus } from "./issues";

export interface DiagnosticsInput {
  sources: Record<SourceName, SourceStatus>;
  health: HealthReport | null;
  browser: Check[] | null;
  events: EventReport | null;
  stats: StatsReport | null;
  issues: Issue[];
}

const newestTime = (times: (string | number | undefined)[]) => {
  const stamps = times
    .map((time) => (typeof time === "number" ? time : Date.parse(time ?? "")))
    .filter((time) => Number.isFinite(time) && time > 0);
  return stamps.length ? new Date(Math.max(...stamps)).toISOString() : "";
};

/**
 * What an operator may paste into a ticket: states, codes, counts and times. Event messages and every detail
 * stay on the page: they can hold user names or addresses.
 */
export function diagnosticsText(input: DiagnosticsInput): string {
  const { health, events, stats } = input;
  const checks = [...(health?.checks ?? []), ...(input.browser ?? [])].map(
    ({ id, kind, status, code, latency_ms }) => ({ id, kind, status, code, latency_ms }),
  );
  const metrics = stats?.metrics;
  const report = {
    generated_at: newestTime([
      health?.generated_at,
      events?.generated_at,
      stats?.now,
      ...Object.values(input.sources).flatMap((source) => [source.lastAttempt, source.lastSuccess]),
    ]),
    health: health && {
      ok: health.ok,
      verdict: health.verdict,
      comms: health.comms,
      instance: health.instance,
      started: health.started,
      uptime_sec: health.uptime_sec,
      checks,
      problems: health.problems,
      counters: health.counters,
      live: health.live,
      debug: health.debug,
    },
    events: events && {
      since: events.since,
      total: events.total,
      by_code: events.by_code,
      events: (events.events ?? []).map(({ ts, level, code, count }) => ({ ts, level, code, count })),
    },
    stats: stats && {
      range: stats.range,
      now: stats.now,
      online: stats.online,
      ...(stats.faults ? { faults: stats.faults } : {}),
      metrics: metrics && {
        from: metrics.from,
        to: metrics.to,
        timezone: metrics.timezone,
        period: metrics.period,
        totals: metrics.totals,
        ...(metrics.traffic ? { traffic: metrics.traffic } : {}),
        series: metrics.series,
      },
    },
    issues: input.issues.map(({ detail: _, ...issue }) => issue),
  };
  return JSON.stringify(report, null, 2);
}

/** The failing issues as alerts know them: id and code. */
export function failingKeys(issues: Issue[]): Set<string> {
  return new Set(
    issues.filter((issue) => issue.level === "fail").map((issue) => `${issue.id}:${issue.code}`),
  );
}

/** How many failing issues are new since the previous set. */
export function newFailures(previous: Set<string>, current: Set<string>): number {
  let count = 0;
  for (const key of current) if (!previous.has(key)) count += 1;
  return count;
}
