import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import { Chips } from "./Chips";
import { eventCodes, levelTotals } from "./dashboardFormat";
import type { DashboardStore, HistoryDays } from "./dashboardStore";
import { EventCode, EventMeaning, EventWhen } from "./EventRow";
import { Tile } from "./HealthTab";
import { type EventLevelFilter, filterEvents } from "./issues";

const DAYS: HistoryDays[] = [1, 7, 30];
const LEVELS = [
  ["", "admin.eventsAll"],
  ["warn", "admin.eventsProblem"],
  ["fail", "admin.eventsFail"],
] as const;

export function EventsTab({ store, now }: { store: DashboardStore; now: number }) {
  const { t, lang } = useLanguage();
  const report = useStore(store, (s) => s.events);
  const level = useStore(store, (s) => s.level);
  const days = useStore(store, (s) => s.days);
  const catalog = useStore(store, (s) => s.health?.catalog);
  const [query, setQuery] = useState("");
  const [chosenCode, setCode] = useState("");
  const all = report?.events ?? [];
  const codes = eventCodes(all);
  // A code that is no longer in the report falls back to all codes.
  const code = codes.includes(chosenCode) ? chosenCode : "";
  const list = filterEvents(all, level, query, lang).filter((event) => !code || event.code === code);
  const totals = levelTotals(report);
  const archive = report?.scope === "archive";
  const persistence = report?.persistence;
  return (
    <div>
      <div class="desk-tiles">
        <Tile label={t("admin.eventsInfo")} value={totals.info} />
        <Tile label={t("admin.eventsWarn")} value={totals.warn} />
        <Tile label={t("admin.eventsFail")} value={totals.fail} failing={totals.fail > 0} />
      </div>
      <h3 class="desk-small-heading">{t("admin.historyPeriod")}</h3>
      <Chips
        label={t("admin.historyPeriod")}
        options={DAYS.map((value) => [value, t("admin.historyDays", { days: value })] as const)}
        selected={days}
        onSelect={(value) => store.getState().setDays(value)}
      />
      <Chips<EventLevelFilter>
        label={t("admin.eventsLevel")}
        options={LEVELS.map(([value, key]) => [value, t(key)] as const)}
        selected={level}
        onSelect={(value) => store.getState().setLevel(value)}
      />
      <div class="desk-form">
        <label for="desk-events-search">{t("admin.eventsSearch")}</label>
        <input
          id="desk-events-search"
          type="search"
          value={query}
          placeholder={t("admin.eventsSearchPlaceholder")}
          onInput={(event) => setQuery((event.currentTarget as HTMLInputElement).value)}
        />
        <label for="desk-events-code">{t("admin.colCode")}</label>
        <select
          id="desk-events-code"
          value={code}
          onChange={(event) => setCode((event.currentTarget as HTMLSelectElement).value)}
        >
          <option value="">{t("admin.allCodes")}</option>
          {codes.map((value) => (
            <option key={value} value={value}>
              {value}
            </option>
          ))}
        </select>
      </div>
      <p class="desk-hint" data-events-summary>
        {t(archive ? "admin.archiveSummary" : "admin.eventsSummary", {
          shown: list.length,
          total: report?.total ?? all.length,
        })}
        {report?.instance && ` · ${report.instance}`}
      </p>
      {report?.truncated && (
        <p class="desk-hint">{t(archive ? "admin.archiveTruncated" : "admin.eventsTruncated")}</p>
      )}
      {persistence && (
        <p class={(persistence.dropped ?? 0) > 0 ? "desk-warning" : "desk-hint"} data-archive-health>
          {t("admin.archiveHealth", {
            queued: persistence.queued ?? 0,
            dropped: persistence.dropped ?? 0,
            failures: persistence.failures ?? 0,
          })}
        </p>
      )}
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
              <tr key={event.id} data-event={event.id}>
                <td>
                  <EventWhen event={event} now={now} />
                </td>
                <td>
                  <EventCode event={event} />
                </td>
                <td>
                  <EventMeaning event={event} catalog={catalog} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
