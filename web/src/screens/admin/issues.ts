/** What the dashboard folds into its list of issues. */

export type SourceName = "health" | "events" | "stats" | "browser";

export interface SourceStatus {
  loading: boolean;
  lastAttempt: number;
  lastSuccess: number;
  error: string;
}

export interface Check {
  id: string;
  kind: string;
  status: "ok" | "warn" | "fail" | "off";
  code: string;
  detail: string;
  latency_ms?: number;
}

export interface ServiceEvent {
  id: number | string;
  ts: string;
  level: "info" | "warn" | "fail";
  code: string;
  message: string;
  detail: string;
  count: number;
}

export interface Issue {
  id: string;
  level: "warn" | "fail";
  source: string;
  code: string;
  detail: string;
  count: number;
  lastSeen: string;
}

/** How long each source stays fresh after its last success. */
export const FRESH_FOR_MS: Record<SourceName, number> = {
  health: 35_000,
  events: 60_000,
  stats: 150_000,
  browser: 35_000,
};
const EVENT_WINDOW_MS = 900_000;

export function canonicalCode(code: string): string {
  const text = code
    .trim()
    .toUpperCase()
    .replace(/[^A-Z0-9_]/g, "_")
    .slice(0, 64);
  return text || "UNKNOWN";
}

export function canonicalId(id: string): string {
  const text = id
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, "_")
    .slice(0, 64);
  return text || "unknown";
}

export const isSourceFresh = (name: SourceName, source: SourceStatus | undefined, now: number) =>
  !!source && !source.error && source.lastSuccess > 0 && now - source.lastSuccess <= FRESH_FOR_MS[name];

const iso = (ms: number) => new Date(ms).toISOString();

/** The issues of the current data, worst first. */
export function computeIssues(
  input: {
    sources: Record<SourceName, SourceStatus>;
    health: { generated_at?: string; checks?: Check[] } | null;
    browser: Check[] | null;
    events: { generated_at?: string; events?: ServiceEvent[] } | null;
    stalled: number;
  },
  now: number,
): Issue[] {
  const issues: Issue[] = [];
  for (const name of Object.keys(input.sources) as SourceName[]) {
    const source = input.sources[name];
    if (source.lastAttempt === 0) continue;
    if (source.error)
      issues.push({
        id: `admin_source:${name}:error`,
        level: "fail",
        source: name,
        code: "ADMIN_SOURCE_ERROR",
        detail: source.error,
        count: 1,
        lastSeen: iso(source.lastAttempt),
      });
    else if (!isSourceFresh(name, source, now))
      issues.push({
        id: `admin_source:${name}:stale`,
        level: "warn",
        source: name,
        code: "ADMIN_SOURCE_STALE",
        detail: `last successful refresh ${source.lastSuccess ? iso(source.lastSuccess) : "unknown"}`,
        count: 1,
        lastSeen: iso(source.lastAttempt),
      });
  }
  const checkIssues = (
    source: "health" | "browser",
    checks: Check[] | undefined | null,
    lastSeen: string,
  ) => {
    if (!isSourceFresh(source, input.sources[source], now)) return;
    for (const check of checks ?? []) {
      if (check.status !== "warn" && check.status !== "fail") continue;
      const code = canonicalCode(check.code);
      issues.push({
        id: `health:${canonicalId(check.id)}:${code}`,
        level: check.status,
        source,
        code,
        detail: check.detail.trim(),
        count: 1,
        lastSeen,
      });
    }
  };
  checkIssues("health", input.health?.checks, input.health?.generated_at ?? "");
  checkIssues(
    "browser",
    input.browser,
    input.sources.browser.lastSuccess ? iso(input.sources.browser.lastSuccess) : "",
  );
  const groups = new Map<string, Issue>();
  if (isSourceFresh("events", input.sources.events, now)) {
    const reportAt = Date.parse(input.events?.generated_at ?? "");
    const newestFirst = [...(input.events?.events ?? [])].sort((a, b) => Date.parse(b.ts) - Date.parse(a.ts));
    for (const event of newestFirst) {
      const at = Date.parse(event.ts);
      if (
        (event.level !== "warn" && event.level !== "fail") ||
        !(at <= reportAt && reportAt - at <= EVENT_WINDOW_MS)
      )
        continue;
      const code = canonicalCode(event.code);
      const group = groups.get(code);
      const count = Math.max(1, event.count || 0);
      if (group) {
        group.count += count;
        if (event.level === "fail") group.level = "fail";
      } else {
        const detail =
          event.detail && event.detail !== event.message
            ? `${event.message} · ${event.detail}`
            : event.message;
        groups.set(code, {
          id: `runtime:${code}`,
          level: event.level,
          source: "events",
          code,
          detail,
          count,
          lastSeen: event.ts,
        });
      }
    }
  }
  if (isSourceFresh("stats", input.sources.stats, now) && input.stalled > 0) {
    const group = groups.get("MSG_STALLED");
    if (group) {
      group.level = "fail";
      group.count = Math.max(group.count, input.stalled);
    } else
      groups.set("MSG_STALLED", {
        id: "runtime:MSG_STALLED",
        level: "fail",
        source: "stats",
        code: "MSG_STALLED",
        detail: `messages_stalled: ${input.stalled}`,
        count: input.stalled,
        lastSeen: iso(now),
      });
  }
  issues.push(...groups.values());
  return issues.sort(
    (a, b) =>
      (a.level === b.level ? 0 : a.level === "fail" ? -1 : 1) ||
      b.count - a.count ||
      Date.parse(b.lastSeen || "0") - Date.parse(a.lastSeen || "0") ||
      (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
}

/** The component, impact and action texts of a code, by the first matching prefix. */
const CLASSES: [string, string][] = [
  ["FIREBASE_AUTH_", "firebaseAuth"],
  ["CLEANUP_", "cleanup"],
  ["PG_", "database"],
  ["STORE_", "database"],
  ["REDIS_", "cache"],
  ["MEDIA_", "media"],
  ["MAPS_", "maps"],
  ["TURN_", "calls"],
  ["STUN_", "calls"],
  ["SFU_", "calls"],
  ["MAIL_", "mail"],
  ["SMS_", "sms"],
  ["PUSH_", "notifications"],
  ["GW_", "realtime"],
  ["WS_", "realtime"],
  ["FANOUT_", "delivery"],
  ["MSG_", "delivery"],
  ["FLOOD_", "rateLimit"],
  ["RATE_LIMIT_UNAVAILABLE", "verification"],
  ["UNFURL_", "linkPreview"],
  ["HTTP_", "api"],
  ["TCP_", "network"],
];

export function codeClass(code: string): string {
  if (code.startsWith("ADMIN_SOURCE_")) return "observability";
  return CLASSES.find(([prefix]) => code.startsWith(prefix))?.[1] ?? "system";
}

export type EventLevelFilter = "" | "warn" | "fail";

/** Events of the chosen level ("warn": warnings and failures) whose code, message or detail holds the search. */
export function filterEvents(events: ServiceEvent[], level: EventLevelFilter, query: string, lang: string) {
  const lower = (text: string) => {
    try {
      return text.toLocaleLowerCase(lang);
    } catch {
      return text.toLowerCase();
    }
  };
  const wanted = lower(query.trim());
  return [...events]
    .filter((event) => level === "" || event.level === "fail" || (level === "warn" && event.level === "warn"))
    .filter((event) => !wanted || lower(`${event.code} ${event.message} ${event.detail}`).includes(wanted))
    .sort((a, b) => Date.parse(b.ts) - Date.parse(a.ts));
}
