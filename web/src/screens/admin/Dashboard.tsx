import { useEffect, useMemo, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { TabList, TabPanel } from "../../ui/TabList";
import { useStore } from "../../ui/useStore";
import { AccountAdmin } from "./AccountAdmin";
import type { ConsoleApi } from "./consoleApi";
import {
  createDashboardStore,
  type DashboardStore,
  type DashboardTab,
  REFRESH_EVERY_MS,
} from "./dashboardStore";
import { IncidentMonitor } from "./IncidentMonitor";
import {
  type Check,
  codeClass,
  computeIssues,
  type EventLevelFilter,
  filterEvents,
  type Issue,
  isSourceFresh,
  type SourceName,
} from "./issues";
import { createMonitorStore } from "./monitorStore";
import { localTime } from "./texts";

const TABS: DashboardTab[] = ["health", "events", "product"];
const SOURCES: SourceName[] = ["health", "events", "stats", "browser"];

/** Whole seconds, minutes, or hours and minutes since the process started. */
export function uptimeText(seconds: number | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "—";
  if (seconds < 60) return `${Math.floor(seconds)}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${Math.floor(seconds / 3600)}h${minutes ? ` ${minutes}m` : ""}`;
}

/** The operations dashboard: sources, issues, the incident and account tools, and the health tabs. */
export function Dashboard({ api, selfId }: { api: ConsoleApi; selfId: string }) {
  const { t } = useLanguage();
  const store = useMemo(() => createDashboardStore(api), [api]);
  const monitor = useMemo(() => createMonitorStore(api), [api]);
  const state = useStore(store, (s) => s);

  useEffect(() => {
    void store.getState().refresh(true);
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") void store.getState().refresh();
    }, REFRESH_EVERY_MS[state.tab]);
    const onVisible = () => {
      if (document.visibilityState === "visible") void store.getState().refresh();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [store, state.tab, state.range]);

  const now = Date.now();
  const issues = computeIssues(
    {
      sources: state.sources,
      health: state.health,
      browser: state.browser,
      events: state.problemEvents,
      stalled: state.stats?.metrics?.traffic?.messages_stalled ?? 0,
    },
    now,
  );
  const attempted = SOURCES.some((name) => state.sources[name].lastAttempt > 0);

  return (
    <div class="desk-dashboard">
      <header class="desk-card">
        <p class="desk-eyebrow">{t("admin.overview")}</p>
        <div class="desk-row">
          <h1>{t("admin.deskTitle")}</h1>
          <button
            type="button"
            class="desk-chip"
            onClick={() => void store.getState().refresh(true)}
            disabled={state.refreshing}
          >
            {state.refreshing ? t("admin.refreshing") : t("admin.refresh")}
          </button>
        </div>
        <p class="desk-hint">{t("admin.overviewHelp")}</p>
        <SourceStrip store={store} now={now} />
      </header>
      {attempted && <IssueList issues={issues} />}
      <IncidentMonitor api={api} store={monitor} selfId={selfId} />
      <AccountAdmin api={api} monitor={monitor} selfId={selfId} />
      <section class="desk-card" aria-label={t("admin.tabsLabel")}>
        <TabList
          idPrefix="desk-tabs"
          label={t("admin.tabsLabel")}
          options={TABS}
          selected={state.tab}
          onSelect={(tab) => store.getState().setTab(tab)}
          class="desk-tabs"
          tabClass="desk-chip"
        >
          {(tab) => t(`admin.tab${tab[0]?.toUpperCase()}${tab.slice(1)}`)}
        </TabList>
        <TabPanel idPrefix="desk-tabs" selected={state.tab}>
          {state.tab === "health" && <HealthTab store={store} now={now} />}
          {state.tab === "events" && <EventsTab store={store} />}
          {state.tab === "product" && <ProductTab store={store} />}
        </TabPanel>
      </section>
    </div>
  );
}

function SourceStrip({ store, now }: { store: DashboardStore; now: number }) {
  const { t, lang } = useLanguage();
  const sources = useStore(store, (s) => s.sources);
  const failed = SOURCES.filter((name) => sources[name].error);
  return (
    <div>
      <h2 class="desk-small-heading">{t("admin.dataSources")}</h2>
      <ul class="desk-sources">
        {SOURCES.map((name) => {
          const source = sources[name];
          const dot = source.error
            ? "fail"
            : source.lastSuccess === 0
              ? "off"
              : isSourceFresh(name, source, now)
                ? "ok"
                : "warn";
          const text = source.loading
            ? t("admin.statusChecking")
            : source.error
              ? t("admin.status.fail")
              : source.lastSuccess === 0
                ? t("admin.neverUpdated")
                : isSourceFresh(name, source, now)
                  ? t("admin.dataFresh")
                  : t("admin.dataStale");
          return (
            <li key={name} data-source={name}>
              <span class={`desk-dot desk-${dot}`} aria-hidden="true" />
              {t(`admin.source.${name}`)}: {text}
              {source.lastSuccess > 0 && ` · ${localTime(new Date(source.lastSuccess).toISOString(), lang)}`}
            </li>
          );
        })}
      </ul>
      {failed.length > 0 && (
        <div role="alert" class="desk-warning">
          <p>{t("admin.partial")}</p>
          <ul>
            {failed.map((name) => (
              <li key={name}>
                {t(`admin.source.${name}`)}: {sources[name].error}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

function IssueList({ issues }: { issues: Issue[] }) {
  const { t, lang } = useLanguage();
  const failing = issues.filter((issue) => issue.level === "fail").length;
  const text = (key: string, fallback: string) => (t(key) === key ? fallback : t(key));
  return (
    <section class="desk-card" aria-labelledby="desk-issues-title">
      <p class="desk-eyebrow">{t("admin.attention")}</p>
      <h2 id="desk-issues-title">{t("admin.activeIssues")}</h2>
      <p>
        {t("admin.criticalCount")}: {failing} · {t("admin.warningCount")}: {issues.length - failing}
      </p>
      {issues.length === 0 ? (
        <p>
          <span aria-hidden="true">✓ </span>
          {t("admin.noIssues")} {t("admin.noIssuesHelp")}
        </p>
      ) : (
        <ul class="desk-issues">
          {issues.map((issue) => {
            const cls = codeClass(issue.code);
            return (
              <li key={issue.id} data-issue={issue.id}>
                <div class="desk-row">
                  <span class={`desk-pill desk-${issue.level}`}>{t(`admin.status.${issue.level}`)}</span>
                  <strong>{text(`admin.mean.${issue.code}`, issue.code)}</strong>
                  <span class="desk-muted">{issue.code}</span>
                </div>
                <p>
                  {text(`admin.issue.component.${cls}`, issue.code)}
                  {issue.count > 1 && ` · ${t("admin.issueCount", { count: issue.count })}`}
                  {issue.lastSeen && ` · ${t("admin.issueLastSeen")} ${localTime(issue.lastSeen, lang)}`}
                </p>
                <p>
                  {t("admin.issueImpact")}:{" "}
                  {text(`admin.issue.impact.${cls}`, t("admin.issueImpactFallback"))}
                </p>
                <p>
                  {t("admin.issueAction")}:{" "}
                  {text(`admin.issue.action.${cls}`, t("admin.issueActionFallback"))}
                </p>
                {issue.detail && (
                  <details>
                    <summary>{t("admin.issueTechnical")}</summary>
                    <p class="desk-note">{issue.detail}</p>
                  </details>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function CheckRow({ check }: { check: Check }) {
  const { t } = useLanguage();
  const nameKey = `admin.check.${check.id}`;
  return (
    <li data-check={check.id}>
      <span class={`desk-dot desk-${check.status}`} aria-hidden="true" />
      <strong>{t(nameKey) === nameKey ? check.id : t(nameKey)}</strong> ·{" "}
      {check.detail || t(`admin.status.${check.status}`)}
      {typeof check.latency_ms === "number" && ` · ${check.latency_ms} ${t("admin.ms")}`}{" "}
      <span class="desk-muted">
        {t(`admin.status.${check.status}`)} · {check.code}
      </span>
    </li>
  );
}

function HealthTab({ store, now }: { store: DashboardStore; now: number }) {
  const { t } = useLanguage();
  const health = useStore(store, (s) => s.health);
  const source = useStore(store, (s) => s.sources.health);
  const stats = useStore(store, (s) => s.stats);
  const browser = useStore(store, (s) => s.browser);
  const refreshing = useStore(store, (s) => s.refreshing);
  const fresh = isSourceFresh("health", source, now);
  if (!health) {
    if (!source.error && (source.lastAttempt === 0 || fresh))
      return <p role="status">{refreshing ? t("admin.loading") : "—"}</p>;
    return (
      <div class="desk-verdict desk-fail">
        <p>{source.error ? t("admin.healthSourceError") : t("admin.healthSourceStale")}</p>
        <p>{t("admin.healthUnavailableHelp")}</p>
      </div>
    );
  }
  const browserFailed = (browser ?? []).some((check) => check.status === "fail");
  const serviceVerdict = source.error
    ? "fail"
    : !fresh
      ? "warn"
      : health.verdict === "down" || health.comms === "down"
        ? "fail"
        : health.verdict === "degraded" || health.comms === "degraded"
          ? "warn"
          : "ok";
  const verdict = serviceVerdict === "ok" && browserFailed ? "fail" : serviceVerdict;
  const verdictText = source.error
    ? t("admin.healthSourceError")
    : !fresh
      ? t("admin.healthSourceStale")
      : health.comms === "down"
        ? t("admin.commsDown")
        : health.verdict === "down" || browserFailed
          ? t("admin.systemDown")
          : verdict === "ok"
            ? t("admin.commsOk")
            : t("admin.commsWarn");
  const checks = [...(health.checks ?? []), ...(browser ?? [])];
  const problems = checks.filter((check) => check.status === "warn" || check.status === "fail");
  const healthy = checks.filter((check) => !problems.includes(check));
  const tile = (key: string, value: number | undefined) => (
    <div class="desk-tile">
      <span class="desk-muted">{t(key)}</span>
      <strong>{typeof value === "number" ? value : "—"}</strong>
    </div>
  );
  return (
    <div>
      <div class={`desk-verdict desk-${verdict}`} data-verdict={verdict}>
        <span class={`desk-pill desk-${verdict}`}>{t(`admin.status.${verdict}`)}</span>{" "}
        <strong>{verdictText}</strong>
        <p>
          {t("admin.uptime")}: {uptimeText(health.uptime_sec)} · {(health.instance ?? "").slice(0, 8)}
        </p>
      </div>
      <h3>{t("admin.liveNow")}</h3>
      <div class="desk-tiles">
        {tile("admin.users", health.traffic?.users_total)}
        {tile("admin.online", stats?.online?.presence)}
        {tile("admin.liveSockets", health.live?.sockets)}
        {tile("admin.liveCalls", health.live?.calls)}
        {tile("admin.msgSent", stats?.metrics?.traffic?.messages_sent)}
        {tile("admin.msgStalled", stats?.metrics?.traffic?.messages_stalled)}
      </div>
      {problems.length > 0 && (
        <>
          <h3>{t("admin.problemChecks")}</h3>
          <ul class="desk-checks">
            {problems.map((check) => (
              <CheckRow key={check.id} check={check} />
            ))}
          </ul>
        </>
      )}
      <details>
        <summary>{t("admin.healthyChecks", { n: healthy.length })}</summary>
        <ul class="desk-checks">
          {healthy.map((check) => (
            <CheckRow key={check.id} check={check} />
          ))}
        </ul>
      </details>
    </div>
  );
}

function EventsTab({ store }: { store: DashboardStore }) {
  const { t, lang } = useLanguage();
  const events = useStore(store, (s) => s.events);
  const [level, setLevel] = useState<EventLevelFilter>("");
  const [query, setQuery] = useState("");
  const all = events?.events ?? [];
  const list = filterEvents(all, level, query, lang);
  const levels = [
    ["", "admin.eventsAll"],
    ["warn", "admin.eventsProblem"],
    ["fail", "admin.eventsFail"],
  ] as const;
  return (
    <div>
      <div class="desk-row">
        {levels.map(([value, key]) => (
          <button
            key={value}
            type="button"
            class="desk-chip"
            aria-pressed={level === value}
            onClick={() => setLevel(value)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <div class="desk-form">
        <label for="desk-events-search">{t("admin.eventsSearch")}</label>
        <input
          id="desk-events-search"
          type="search"
          value={query}
          placeholder={t("admin.eventsSearchPlaceholder")}
          onInput={(event) => setQuery((event.currentTarget as HTMLInputElement).value)}
        />
      </div>
      <p class="desk-hint">
        {t("admin.eventsSummary", { shown: list.length, total: events?.total ?? all.length })}
      </p>
      {list.length === 0 ? (
        <p>{all.length > 0 ? t("admin.eventsFilteredEmpty") : t("admin.eventsEmpty")}</p>
      ) : (
        <table class="desk-table">
          <thead>
            <tr>
              <th scope="col">{t("admin.colTime")}</th>
              <th scope="col">{t("admin.colCode")}</th>
              <th scope="col">{t("admin.colDetail")}</th>
            </tr>
          </thead>
          <tbody>
            {list.map((event) => (
              <tr key={event.id}>
                <td>{localTime(event.ts, lang)}</td>
                <td>
                  {event.code} <span class="desk-muted">{t(`admin.status.${event.level}`)}</span>
                </td>
                <td>
                  {event.message}
                  {event.detail && ` · ${event.detail}`}
                  {event.count > 1 && ` ×${event.count}`}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function ProductTab({ store }: { store: DashboardStore }) {
  const { t } = useLanguage();
  const stats = useStore(store, (s) => s.stats);
  const range = useStore(store, (s) => s.range);
  const totals = stats?.metrics?.totals ?? {};
  const ranges = [
    ["today", "admin.today"],
    ["7d", "admin.d7"],
    ["30d", "admin.d30"],
  ] as const;
  return (
    <div>
      <div class="desk-row">
        {ranges.map(([value, key]) => (
          <button
            key={value}
            type="button"
            class="desk-chip"
            aria-pressed={range === value}
            onClick={() => store.getState().setRange(value)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <h3>{t("admin.totals")}</h3>
      <div class="desk-tiles">
        {(["users", "messages", "conversations", "devices", "calls", "reports"] as const).map((name) => (
          <div class="desk-tile" key={name}>
            <span class="desk-muted">{t(`admin.${name}`)}</span>
            <strong>{typeof totals[name] === "number" ? totals[name] : "—"}</strong>
          </div>
        ))}
      </div>
    </div>
  );
}
