import { createStore } from "zustand/vanilla";
import { ApiError } from "../../api/errors";
import { withTimeLimit } from "../../api/timeLimit";
import { browserChecks } from "./browserChecks";
import type { ConsoleApi } from "./consoleApi";
import type { Check, EventLevelFilter, ServiceEvent, SourceName, SourceStatus } from "./issues";

export type DashboardTab = "health" | "events" | "product";
export type StatsRange = "today" | "yesterday" | "7d" | "30d";
export type HistoryDays = 1 | 7 | 30;

export interface HealthReport {
  ok?: boolean;
  verdict?: string;
  comms?: string;
  generated_at?: string;
  instance?: string;
  started?: string;
  uptime_sec?: number;
  checks?: Check[];
  live?: { sockets?: number; calls?: number };
  traffic?: { users_total?: number };
  problems?: unknown;
  counters?: unknown;
  debug?: { instance?: string; environment?: string; role?: string; fanout?: string; route?: string };
  catalog?: { code: string; meaning: string }[];
}

export interface EventReport {
  generated_at?: string;
  since?: string;
  instance?: string;
  scope?: string;
  total?: number;
  truncated?: boolean;
  by_level?: Record<string, number>;
  by_code?: Record<string, number>;
  persistence?: { queued?: number; dropped?: number; failures?: number };
  events?: ServiceEvent[];
}

export interface SeriesDay {
  day: string;
  signups?: number;
  connected?: number;
  messages?: number;
  calls?: number;
}

export interface StatsReport {
  range?: string;
  now?: string;
  metrics?: {
    from?: string;
    to?: string;
    timezone?: string;
    period?: Record<string, number>;
    totals?: Record<string, number>;
    traffic?: Record<string, number>;
    series?: SeriesDay[];
    platforms?: Record<string, number>;
    kinds?: Record<string, number>;
    reports?: { reporter: string; target?: string; reason?: string }[];
  };
  faults?: Record<string, number>;
  online?: { presence?: number; sockets?: number };
}

export interface DashboardState {
  tab: DashboardTab;
  range: StatsRange;
  level: EventLevelFilter;
  days: HistoryDays;
  sources: Record<SourceName, SourceStatus>;
  health: HealthReport | null;
  events: EventReport | null;
  problemEvents: EventReport | null;
  stats: StatsReport | null;
  browser: Check[] | null;
  refreshing: boolean;
  refresh(forced?: boolean): Promise<void>;
  /** The screen refreshes, forced, whenever the tab or the range changes. */
  setTab(tab: DashboardTab): void;
  setRange(range: StatsRange): void;
  setLevel(level: EventLevelFilter): void;
  setDays(days: HistoryDays): void;
}

const idle = (): SourceStatus => ({ loading: false, lastAttempt: 0, lastSuccess: 0, error: "" });

/** The text of a failed source. */
export function sourceError(error: unknown): string {
  if (error instanceof ApiError)
    return `HTTP ${error.status}${error.code ? ` ${error.code}` : ""} · ${error.message}`;
  if (error instanceof Error) return `${error.name || "Error"} · ${error.message}`;
  return "UNKNOWN · request failed";
}

/** How often each tab refreshes while the page is visible. */
export const REFRESH_EVERY_MS: Record<DashboardTab, number> = {
  health: 12_000,
  events: 20_000,
  product: 60_000,
};

/** The dashboard's sources: one refresh at a time unless forced; a later refresh drops the results of an earlier one. */
export function createDashboardStore(
  api: ConsoleApi,
  now: () => number = Date.now,
  accessToken: () => string = () => "",
) {
  let generation = 0;
  let running: AbortController | null = null;
  return createStore<DashboardState>((set, get) => {
    function track<T>(
      name: SourceName,
      mine: number,
      request: (signal: AbortSignal) => Promise<T>,
      keep: (data: T) => void,
    ) {
      const outer = running?.signal;
      set({ sources: { ...get().sources, [name]: { ...get().sources[name], loading: true } } });
      return withTimeLimit(request, outer ? { outer } : {}).then(
        (data) => {
          if (mine !== generation) return;
          const at = now();
          keep(data);
          set({
            sources: {
              ...get().sources,
              [name]: { loading: false, lastAttempt: at, lastSuccess: at, error: "" },
            },
          });
        },
        (error: unknown) => {
          if (mine !== generation) return;
          set({
            sources: {
              ...get().sources,
              [name]: {
                ...get().sources[name],
                loading: false,
                lastAttempt: now(),
                error: sourceError(error),
              },
            },
          });
        },
      );
    }

    return {
      tab: "health",
      range: "today",
      level: "",
      days: 1,
      sources: { health: idle(), events: idle(), stats: idle(), browser: idle() },
      health: null,
      events: null,
      problemEvents: null,
      stats: null,
      browser: null,
      refreshing: false,
      async refresh(forced = false) {
        if (get().refreshing && !forced) return;
        if (forced) running?.abort();
        const mine = ++generation;
        running = new AbortController();
        set({ refreshing: true });
        const { tab, range, level, days } = get();
        const work: Promise<void>[] = [];
        const statsAge = now() - get().sources.stats.lastSuccess;
        if (tab === "health") {
          work.push(
            track(
              "health",
              mine,
              (signal) => api.adminHealth(signal),
              (health) => set({ health: health as HealthReport }),
            ),
          );
          work.push(
            track(
              "events",
              mine,
              (signal) => api.adminEvents({ limit: 400, level: "warn", signal }),
              (events) => set({ problemEvents: events as EventReport }),
            ),
          );
          work.push(
            track(
              "browser",
              mine,
              (signal) => browserChecks(signal, fetch, accessToken()),
              (checks) => set({ browser: checks }),
            ),
          );
          if (forced || statsAge >= 60_000)
            work.push(
              track(
                "stats",
                mine,
                (signal) => api.adminStats({ range, signal }),
                (stats) => set({ stats: stats as StatsReport }),
              ),
            );
        } else if (tab === "events") {
          work.push(
            track(
              "events",
              mine,
              (signal) => api.adminEvents({ limit: 1000, level, days, signal }),
              (events) => set({ events: events as EventReport }),
            ),
          );
        } else {
          work.push(
            track(
              "stats",
              mine,
              (signal) => api.adminStats({ range, signal }),
              (stats) => set({ stats: stats as StatsReport }),
            ),
          );
        }
        await Promise.all(work);
        if (mine === generation) set({ refreshing: false });
      },
      setTab: (tab) => set({ tab }),
      setRange: (range) => set({ range }),
      setLevel: (level) => set({ level }),
      setDays: (days) => set({ days }),
    };
  });
}

export type DashboardStore = ReturnType<typeof createDashboardStore>;
