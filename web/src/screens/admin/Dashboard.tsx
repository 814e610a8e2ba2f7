import { useEffect, useMemo, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { TabList, TabPanel } from "../../ui/TabList";
import { useStore } from "../../ui/useStore";
import { AccountAdmin } from "./AccountAdmin";
import { ConnectionMonitor } from "./ConnectionMonitor";
import { createConnectionStore } from "./connectionStore";
import type { ConsoleApi } from "./consoleApi";
import { codeMeaning, relativeTime, shortTime } from "./dashboardFormat";
import {
  createDashboardStore,
  type DashboardStore,
  type DashboardTab,
  REFRESH_EVERY_MS,
} from "./dashboardStore";
import { diagnosticsText } from "./diagnostics";
import { EventsTab } from "./EventsTab";
import { allowDesktopAlerts, useFailureAlerts } from "./failureAlerts";
import { HealthTab } from "./HealthTab";
import { IncidentMonitor } from "./IncidentMonitor";
import { codeClass, computeIssues, type Issue, isSourceFresh, type SourceName } from "./issues";
import { createMonitorStore } from "./monitorStore";
import { ProductTab } from "./ProductTab";

const TABS: DashboardTab[] = ["health", "events", "product"];
const SOURCES: SourceName[] = ["health", "events", "stats", "browser"];

/** The operations dashboard: sources, issues, the incident and account tools, and the health tabs. */
export function Dashboard({
  api,
  selfId,
  accessToken,
}: {
  api: ConsoleApi;
  selfId: string;
  accessToken: () => string;
}) {
  const { t } = useLanguage();
  const store = useMemo(() => createDashboardStore(api, Date.now, accessToken), [api, accessToken]);
  const monitor = useMemo(() => createMonitorStore(api), [api]);
  const connections = useMemo(() => createConnectionStore(api), [api]);
  const state = useStore(store, (s) => s);
  const [alertsOn, setAlertsOn] = useState(false);
  const [alertRefused, setAlertRefused] = useState(false);
  const [copyState, setCopyState] = useState<"idle" | "done" | "error">("idle");
  // With alerts on, the health tab keeps watching while the page is hidden.
  const background = alertsOn && state.tab === "health";

  useEffect(() => {
    void store.getState().refresh(true);
    const timer = setInterval(() => {
      if (background || document.visibilityState === "visible") void store.getState().refresh();
    }, REFRESH_EVERY_MS[state.tab]);
    const onVisible = () => {
      if (document.visibilityState === "visible") void store.getState().refresh();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [store, state.tab, state.range, state.level, state.days, background]);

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
  useFailureAlerts(
    issues,
    background,
    attempted,
    { title: t("admin.alertTitle"), body: (count) => t("admin.alertBody", { count }) },
    () => {
      setAlertRefused(true);
      setAlertsOn(false);
    },
  );
  const toggleAlerts = async () => {
    if (alertsOn) return setAlertsOn(false);
    if (await allowDesktopAlerts()) {
      setAlertRefused(false);
      setAlertsOn(true);
      store.getState().setTab("health");
    } else setAlertRefused(true);
  };
  const hasData = !!(state.health || state.events || state.problemEvents || state.stats || state.browser);
  const copyDiagnostics = async () => {
    const text = diagnosticsText({
      sources: state.sources,
      health: state.health,
      browser: state.browser,
      events: state.events ?? state.problemEvents,
      stats: state.stats,
      issues,
    });
    try {
      await navigator.clipboard.writeText(text);
      setCopyState("done");
      setTimeout(() => setCopyState("idle"), 1800);
    } catch {
      setCopyState("error");
    }
  };

  return (
    <div class="desk-dashboard">
      <header class="desk-card">
        <p class="desk-eyebrow">{t("admin.overview")}</p>
        <div class="desk-row">
          <h1>{t("admin.deskTitle")}</h1>
          <button type="button" class="desk-chip" aria-pressed={alertsOn} onClick={() => void toggleAlerts()}>
            {alertsOn ? t("admin.alertsOn") : t("admin.alertsOff")}
          </button>
          <button type="button" class="desk-chip" disabled={!hasData} onClick={() => void copyDiagnostics()}>
            {copyState === "done"
              ? t("admin.copied")
              : copyState === "error"
                ? t("admin.copyFailed")
                : t("admin.copyDiagnostics")}
          </button>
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
        {alertRefused && <p role="alert">{t("admin.alertDenied")}</p>}
        {alertsOn && <p class="desk-hint">{t("admin.alertScope")}</p>}
        <SourceStrip store={store} now={now} />
      </header>
      {attempted && <IssueList issues={issues} now={now} catalog={state.health?.catalog} />}
      <IncidentMonitor api={api} store={monitor} selfId={selfId} />
      <AccountAdmin api={api} monitor={monitor} selfId={selfId} />
      <ConnectionMonitor store={connections} />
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
          {state.tab === "events" && <EventsTab store={store} now={now} />}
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
              {source.lastSuccess > 0 && ` · ${relativeTime(source.lastSuccess, now, lang)}`}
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

function IssueList({
  issues,
  now,
  catalog,
}: {
  issues: Issue[];
  now: number;
  catalog?: { code: string; meaning: string }[];
}) {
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
                  <strong>{codeMeaning(issue.code, catalog, t) || issue.code}</strong>
                  <span class="desk-muted">{issue.code}</span>
                </div>
                <p>
                  {text(`admin.issue.component.${cls}`, issue.code)}
                  {issue.count > 1 && ` · ${t("admin.issueCount", { count: issue.count })}`}
                  {issue.lastSeen && (
                    <>
                      {` · ${t("admin.issueLastSeen")} `}
                      <time dateTime={issue.lastSeen} title={shortTime(issue.lastSeen, lang)}>
                        {relativeTime(issue.lastSeen, now, lang)}
                      </time>
                    </>
                  )}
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
