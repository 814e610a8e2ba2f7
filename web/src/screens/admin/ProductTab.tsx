import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import { BarChart } from "./BarChart";
import { RangeChips } from "./Chips";
import type { DashboardStore } from "./dashboardStore";
import { Tile } from "./HealthTab";

const TRAFFIC: [string, string][] = [
  ["admin.usersTotal", "users_total"],
  ["admin.usersNew", "users_new"],
  ["admin.usersActive", "users_active"],
  ["admin.usersNoDevice", "users_no_device"],
  ["admin.msgSent", "messages_sent"],
  ["admin.msgReached", "messages_reached"],
  ["admin.msgPending", "messages_unreached"],
  ["admin.msgStalled", "messages_stalled"],
  ["admin.inboxPending", "inbox_pending"],
  ["admin.membersLagging", "members_lagging"],
  ["admin.msgDeleted", "messages_deleted"],
  ["admin.conversations", "conversations"],
  ["admin.convLive", "conversations_live"],
  ["admin.callsOk", "calls_ok"],
  ["admin.callsMissed", "calls_missed"],
];
const FAULTS: [string, string][] = [
  ["admin.faultWs", "ws"],
  ["admin.faultFanout", "fanout"],
  ["admin.faultStore", "store"],
  ["admin.faultFlood", "flood"],
];
const PERIOD_BEFORE = ["signups", "connected", "messages"];
const PERIOD_AFTER = ["media", "groups", "statuses", "reports", "friends", "devices"];
const TOTALS = ["users", "messages", "conversations", "devices", "calls", "reports"];

const bars = (record: Record<string, number> | undefined) =>
  Object.entries(record ?? {}).map(([label, value]) => ({ label, value }));

function Facts({ rows, values }: { rows: [string, string][]; values: Record<string, number | undefined> }) {
  const { t } = useLanguage();
  return (
    <dl class="desk-facts">
      {rows.map(([key, member]) => {
        const value = values[member];
        return (
          <div
            key={key}
            data-fact={member}
            class={key.startsWith("admin.fault") && (value ?? 0) > 0 ? "desk-fail" : ""}
          >
            <dt>{t(key)}</dt>
            <dd>{typeof value === "number" ? value : "—"}</dd>
          </div>
        );
      })}
    </dl>
  );
}

export function ProductTab({ store }: { store: DashboardStore }) {
  const { t } = useLanguage();
  const stats = useStore(store, (s) => s.stats);
  const range = useStore(store, (s) => s.range);
  const metrics = stats?.metrics;
  const period = metrics?.period ?? {};
  const totals = metrics?.totals ?? {};
  const series = metrics?.series ?? [];
  const reports = metrics?.reports ?? [];
  const traffic = {
    ...metrics?.traffic,
    online: stats?.online?.presence,
    sockets: stats?.online?.sockets,
  };
  const day = (text: string) => text.slice(5);
  return (
    <div class="desk-product">
      <RangeChips selected={range} onSelect={(value) => store.getState().setRange(value)} />
      <h3>{t("admin.trafficDetails")}</h3>
      <p class="desk-hint">{t("admin.rangeScope")}</p>
      <Facts
        rows={[
          ...TRAFFIC.slice(0, 4),
          ["admin.online", "online"],
          ["admin.ws", "sockets"],
          ...TRAFFIC.slice(4),
        ]}
        values={traffic}
      />
      {stats?.faults && (
        <>
          <h3>{t("admin.runtimeFaults")}</h3>
          <p class="desk-hint">{t("admin.runtimeScope")}</p>
          <Facts rows={FAULTS} values={stats.faults} />
        </>
      )}
      <div class="desk-tiles">
        {PERIOD_BEFORE.map((name) => (
          <Tile key={name} label={t(`admin.${name}`)} value={period[name]} />
        ))}
        <div class="desk-tile">
          <span class="desk-muted">{t("admin.online")}</span>
          <strong>{stats?.online?.presence ?? "—"}</strong>
          <span class="desk-muted">
            {t("admin.ws")} {stats?.online?.sockets ?? "—"}
          </span>
        </div>
        <div class="desk-tile">
          <span class="desk-muted">{t("admin.calls")}</span>
          <strong>{period.calls ?? "—"}</strong>
          <span class="desk-muted">
            {t("admin.callMin")} {Math.round((period.call_seconds ?? 0) / 60)}
          </span>
        </div>
        {PERIOD_AFTER.map((name) => (
          <Tile key={name} label={t(`admin.${name}`)} value={period[name]} />
        ))}
      </div>
      <h3>{t("admin.totals")}</h3>
      <div class="desk-tiles">
        {TOTALS.map((name) => (
          <Tile key={name} label={t(`admin.${name}`)} value={totals[name]} />
        ))}
      </div>
      <h3>{t("admin.series")}</h3>
      <div class="desk-charts">
        <BarChart
          title={t("admin.chartDays")}
          bars={series.map((row) => ({ label: day(row.day), value: row.messages ?? 0 }))}
        />
        <BarChart
          title={t("admin.connected")}
          bars={series.map((row) => ({ label: day(row.day), value: row.connected ?? 0 }))}
        />
      </div>
      <table class="desk-table" data-series>
        <caption class="desk-hint">{t("admin.series")}</caption>
        <thead>
          <tr>
            <th scope="col">{t("admin.colDay")}</th>
            <th scope="col">{t("admin.signups")}</th>
            <th scope="col">{t("admin.connected")}</th>
            <th scope="col">{t("admin.messages")}</th>
            <th scope="col">{t("admin.calls")}</th>
          </tr>
        </thead>
        <tbody>
          {series.map((row) => (
            <tr key={row.day}>
              <th scope="row">{row.day}</th>
              <td>{row.signups ?? 0}</td>
              <td>{row.connected ?? 0}</td>
              <td>{row.messages ?? 0}</td>
              <td>{row.calls ?? 0}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div class="desk-charts">
        <BarChart title={t("admin.platform")} bars={bars(metrics?.platforms)} />
        <BarChart title={t("admin.kinds")} bars={bars(metrics?.kinds)} />
      </div>
      <h3>{t("admin.recentReports")}</h3>
      {reports.length === 0 ? (
        <p>{t("admin.emptyReports")}</p>
      ) : (
        <ul class="desk-checks">
          {reports.map((report, index) => (
            <li key={`${report.reporter}-${index}`}>
              @{report.reporter}
              {report.target && ` → @${report.target}`} · {report.reason || "—"}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
