import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import { RangeChips } from "./Chips";
import { healthVerdict, recentProblems, uptimeText } from "./dashboardFormat";
import type { DashboardStore, HealthReport } from "./dashboardStore";
import { EventRow } from "./EventRow";
import { type Check, isSourceFresh } from "./issues";
import { localTime } from "./texts";

const PLACEHOLDER_ROWS = 8;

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

export function Tile({
  label,
  value,
  failing,
}: {
  label: string;
  value: number | undefined;
  failing?: boolean;
}) {
  return (
    <div class={`desk-tile${failing ? " desk-fail" : ""}`}>
      <span class="desk-muted">{label}</span>
      <strong>{typeof value === "number" ? value : "—"}</strong>
    </div>
  );
}

function Delivery({ store }: { store: DashboardStore }) {
  const { t } = useLanguage();
  const range = useStore(store, (s) => s.range);
  const traffic = useStore(store, (s) => s.stats?.metrics?.traffic);
  const sent = traffic?.messages_sent ?? 0;
  return (
    <section aria-labelledby="desk-delivery-title">
      <h3 id="desk-delivery-title">{t("admin.deliverySnapshot")}</h3>
      <p class="desk-hint">{t("admin.rangeScope")}</p>
      <RangeChips selected={range} onSelect={(value) => store.getState().setRange(value)} />
      <p data-delivery>
        {sent > 0
          ? t("admin.deliveryLine", {
              reached: traffic?.messages_reached ?? "—",
              sent,
              pending: traffic?.messages_unreached ?? 0,
              stalled: traffic?.messages_stalled ?? 0,
            })
          : t("admin.deliveryEmpty")}
      </p>
    </section>
  );
}

function RecentProblems({ store, now }: { store: DashboardStore; now: number }) {
  const { t, lang } = useLanguage();
  const report = useStore(store, (s) => s.problemEvents);
  const catalog = useStore(store, (s) => s.health?.catalog);
  const recent = recentProblems(report?.events);
  return (
    <section aria-labelledby="desk-recent-title">
      <h3 id="desk-recent-title">{t("admin.recentProblems")}</h3>
      <p class="desk-hint">
        {report?.scope === "archive"
          ? t("admin.archiveScope")
          : t("admin.eventScope", {
              time: localTime(report?.since, lang),
              count: report?.total ?? report?.events?.length ?? 0,
            })}
      </p>
      {recent.length === 0 ? (
        <p>{t("admin.eventsEmpty")}</p>
      ) : (
        <ul class="desk-events">
          {recent.map((event) => (
            <EventRow key={event.id} event={event} now={now} catalog={catalog} />
          ))}
        </ul>
      )}
    </section>
  );
}

function RuntimeDetails({ health }: { health: HealthReport }) {
  const { t } = useLanguage();
  const debug = health.debug ?? {};
  const facts = [
    ["admin.instance", debug.instance],
    ["admin.environment", debug.environment],
    ["admin.role", debug.role],
    ["admin.fanout", debug.fanout],
    ["admin.route", debug.route],
  ] as const;
  return (
    <details>
      <summary>{t("admin.runtimeDetails")}</summary>
      <dl class="desk-facts">
        {facts.map(([key, value]) => (
          <div key={key}>
            <dt>{t(key)}</dt>
            <dd>{value || "—"}</dd>
          </div>
        ))}
      </dl>
      <h4>{t("admin.catalog")}</h4>
      <dl class="desk-facts">
        {(health.catalog ?? []).map((entry) => (
          <div key={entry.code}>
            <dt>{entry.code}</dt>
            <dd>{entry.meaning}</dd>
          </div>
        ))}
      </dl>
    </details>
  );
}

export function HealthTab({ store, now }: { store: DashboardStore; now: number }) {
  const { t, lang } = useLanguage();
  const health = useStore(store, (s) => s.health);
  const source = useStore(store, (s) => s.sources.health);
  const stats = useStore(store, (s) => s.stats);
  const browser = useStore(store, (s) => s.browser);
  const refreshing = useStore(store, (s) => s.refreshing);
  const fresh = isSourceFresh("health", source, now);
  const problem = source.error ? "fail" : source.lastAttempt > 0 && !fresh ? "warn" : "";
  if (!health) {
    if (!problem)
      return (
        <div>
          {refreshing && <p role="status">{t("admin.loading")}</p>}
          <ul class="desk-placeholders" aria-hidden="true">
            {Array.from({ length: PLACEHOLDER_ROWS }, (_, index) => (
              <li key={index} class="desk-placeholder" />
            ))}
          </ul>
        </div>
      );
    return (
      <div class={`desk-verdict desk-${problem}`} data-verdict={problem}>
        <span class={`desk-pill desk-${problem}`}>{t(`admin.status.${problem}`)}</span>{" "}
        <strong>{source.error ? t("admin.healthSourceError") : t("admin.healthSourceStale")}</strong>
        <p>{t("admin.healthUnavailableHelp")}</p>
      </div>
    );
  }
  const { verdict, textKey } = healthVerdict(health, { error: source.error, fresh }, browser);
  const checks = [...(health.checks ?? []), ...(browser ?? [])];
  const problems = checks.filter((check) => check.status === "warn" || check.status === "fail");
  const healthy = checks.filter((check) => !problems.includes(check));
  const stalled = stats?.metrics?.traffic?.messages_stalled;
  return (
    <div class="desk-health">
      <div class={`desk-verdict desk-${verdict}`} data-verdict={verdict}>
        <span class={`desk-pill desk-${verdict}`}>{t(`admin.status.${verdict}`)}</span>{" "}
        <strong>{t(textKey)}</strong>
        <p>
          {t("admin.uptime")}: {uptimeText(health.uptime_sec)} · {(health.instance ?? "").slice(0, 8)}
        </p>
      </div>
      <h3>{t("admin.liveNow")}</h3>
      <p class="desk-hint">
        {t("admin.processScope")} · {localTime(health.started, lang)} · {(health.instance ?? "").slice(0, 12)}
      </p>
      <div class="desk-tiles">
        <Tile label={t("admin.users")} value={health.traffic?.users_total} />
        <Tile label={t("admin.online")} value={stats?.online?.presence} />
        <Tile label={t("admin.liveSockets")} value={health.live?.sockets} />
        <Tile label={t("admin.liveCalls")} value={health.live?.calls} />
        <Tile label={t("admin.msgSent")} value={stats?.metrics?.traffic?.messages_sent} />
        <Tile label={t("admin.msgStalled")} value={stalled} failing={(stalled ?? 0) > 0} />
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
      <Delivery store={store} />
      <RecentProblems store={store} now={now} />
      <RuntimeDetails health={health} />
    </div>
  );
}
