import type { HealthReport } from "./dashboardStore";
import type { Check, ServiceEvent } from "./issues";

const RELATIVE_STEPS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["second", 60],
  ["minute", 60],
  ["hour", 24],
  ["day", Number.POSITIVE_INFINITY],
];

/** "3 minutes ago" in the user's language; "—" for a missing or unreadable time. */
export function relativeTime(time: string | number | undefined | null, now: number, lang: string): string {
  const at = typeof time === "number" ? time : Date.parse(time ?? "");
  if (!time || Number.isNaN(at)) return "—";
  let amount = Math.round((at - now) / 1000);
  let unit: Intl.RelativeTimeFormatUnit = "second";
  for (const [step, size] of RELATIVE_STEPS) {
    unit = step;
    if (Math.abs(amount) < size) break;
    amount = Math.trunc(amount / size);
  }
  try {
    return new Intl.RelativeTimeFormat(lang, { numeric: "auto" }).format(amount, unit);
  } catch {
    return new Intl.RelativeTimeFormat("en", { numeric: "auto" }).format(amount, unit);
  }
}

/** Day, month name, hours, minutes and seconds of a service time; "—" when unreadable. */
export function shortTime(time: string | undefined | null, lang: string): string {
  const at = new Date(time ?? "");
  if (!time || Number.isNaN(at.getTime())) return "—";
  const options: Intl.DateTimeFormatOptions = {
    day: "numeric",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  };
  try {
    return at.toLocaleString(lang, options);
  } catch {
    return at.toLocaleString("en", options);
  }
}

const newestFirst = (events: ServiceEvent[]) =>
  [...events].sort((a, b) => Date.parse(b.ts) - Date.parse(a.ts));

/** The newest warnings and failures, newest first. */
export function recentProblems(events: ServiceEvent[] | undefined, max = 6): ServiceEvent[] {
  return newestFirst((events ?? []).filter((e) => e.level === "warn" || e.level === "fail")).slice(0, max);
}

/** The distinct codes of the events, sorted. */
export function eventCodes(events: ServiceEvent[] | undefined): string[] {
  return [...new Set((events ?? []).map((event) => event.code))].sort();
}

/** Events per level: the report's own tally, else the summed counts (an event counts at least once). */
export function levelTotals(
  report: { by_level?: Record<string, number>; events?: ServiceEvent[] } | null,
): Record<"info" | "warn" | "fail", number> {
  const totals = { info: 0, warn: 0, fail: 0 };
  if (report?.by_level) {
    for (const level of ["info", "warn", "fail"] as const) totals[level] = report.by_level[level] ?? 0;
    return totals;
  }
  for (const event of report?.events ?? []) totals[event.level] += Math.max(1, event.count || 0);
  return totals;
}

/** A meaning for a code: the dictionary's text, else the service's own catalogue, else nothing. */
export function codeMeaning(
  code: string,
  catalog: { code: string; meaning: string }[] | undefined,
  t: (key: string) => string,
): string {
  const key = `admin.mean.${code}`;
  const known = t(key);
  if (known !== key) return known;
  return catalog?.find((entry) => entry.code === code)?.meaning ?? "";
}

export interface Bar {
  label: string;
  value: number;
}

const BAR_MAX_PX = 132;

/** Bar heights in pixels: proportional to the largest value, never below 8. */
export function barHeights(bars: Bar[]): number[] {
  const largest = Math.max(1, ...bars.map((bar) => bar.value));
  return bars.map((bar) => Math.max(8, Math.round((bar.value / largest) * BAR_MAX_PX)));
}

/** What a screen reader hears for a chart: its title and every bar's label and value. */
export function chartLabel(title: string, bars: Bar[]): string {
  return `${title}. ${bars.map((bar) => `${bar.label}: ${bar.value}`).join(", ")}`;
}

/** Whole seconds, minutes, or hours and minutes since the process started. */
export function uptimeText(seconds: number | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "—";
  if (seconds < 60) return `${Math.floor(seconds)}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${Math.floor(seconds / 3600)}h${minutes ? ` ${minutes}m` : ""}`;
}

/** The health tab's overall verdict: the source's state first, then the report, then this browser's checks. */
export function healthVerdict(
  health: HealthReport,
  source: { error: string; fresh: boolean },
  browser: Check[] | null,
): { verdict: "ok" | "warn" | "fail"; textKey: string } {
  const browserFailed = (browser ?? []).some((check) => check.status === "fail");
  if (source.error) return { verdict: "fail", textKey: "admin.healthSourceError" };
  if (!source.fresh) return { verdict: "warn", textKey: "admin.healthSourceStale" };
  const down = health.verdict === "down" || health.comms === "down";
  const degraded = health.verdict === "degraded" || health.comms === "degraded";
  const verdict = down || browserFailed ? "fail" : degraded ? "warn" : "ok";
  const textKey =
    health.comms === "down"
      ? "admin.commsDown"
      : health.verdict === "down" || browserFailed
        ? "admin.systemDown"
        : verdict === "ok"
          ? "admin.commsOk"
          : "admin.commsWarn";
  return { verdict, textKey };
}
