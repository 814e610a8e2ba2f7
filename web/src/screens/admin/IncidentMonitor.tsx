import { useEffect, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import type { ConsoleApi } from "./consoleApi";
import { IncidentPanel } from "./IncidentPanel";
import { type MonitorStore, monitorLevel } from "./monitorStore";
import { startPolling } from "./poller";
import { isFresh, localTime } from "./texts";
import type { Incident } from "./types";

const MONITOR_EVERY_MS = 30_000;

/** The incident monitor: state of the server's own checks, the incident history and one open workflow panel. */
export function IncidentMonitor({
  api,
  store,
  selfId,
}: {
  api: ConsoleApi;
  store: MonitorStore;
  selfId: string;
}) {
  const { t, lang } = useLanguage();
  const state = useStore(store, (s) => s);
  const [openId, setOpenId] = useState("");
  const [dirty, setDirty] = useState(false);
  useEffect(() => startPolling(() => store.getState().load(), MONITOR_EVERY_MS), [store]);
  const now = Date.now();
  const level = monitorLevel(state, now);
  const list = state.list;
  const when = (time: string | undefined) => localTime(time, lang);

  return (
    <section class="desk-card" aria-labelledby="desk-monitor-title">
      <p class="desk-eyebrow">{t("admin.monitorEyebrow")}</p>
      <div class="desk-row">
        <h2 id="desk-monitor-title">{t("admin.monitorTitle")}</h2>
        <span class={`desk-pill desk-${level}`}>{t(`admin.status.${level}`)}</span>
        <button
          type="button"
          class="desk-chip"
          onClick={() => void store.getState().load()}
          disabled={state.loading}
        >
          {state.loading ? t("admin.refreshing") : t("admin.refresh")}
        </button>
      </div>
      <p class="desk-hint">{t("admin.monitorHelp")}</p>
      {state.unavailable && (
        <p role="alert" class="desk-warning">
          {t("admin.monitorError")}
        </p>
      )}
      {list && (
        <>
          <ul class="desk-facts">
            <li>
              {isFresh(list.monitor.last_sample, now) && list.monitor.running
                ? t("admin.monitorActive")
                : t("admin.monitorDelayed")}{" "}
              · {when(list.monitor.last_sample)}
            </li>
            <li>
              {list.monitor.delivery_error
                ? t("admin.monitorDeliveryFailed")
                : list.monitor.delivery_enabled
                  ? t("admin.monitorConfigured")
                  : t("admin.monitorNotConfigured")}{" "}
              · {t("admin.monitorQueue", { pending: list.history.pending, retried: list.history.retried })}
            </li>
            {list.history.oldest_pending && (
              <li>
                {t("admin.monitorOldest")} · {when(list.history.oldest_pending)}
              </li>
            )}
            {list.history.instances
              .filter((instance) => !isFresh(instance.last_sample, now))
              .map((instance) => (
                <li key={instance.instance} class="desk-warning">
                  {t("admin.monitorInstanceStale")} · {instance.instance}
                </li>
              ))}
          </ul>
          <h3>
            {t("admin.monitorHistory", { shown: list.history.incidents.length, total: list.history.total })}
          </h3>
          {list.history.incidents.length === 0 ? (
            <p>{t("admin.monitorEmpty")}</p>
          ) : (
            <ul class="desk-incidents">
              {list.history.incidents.map((incident) => (
                <IncidentCard
                  key={incident.id}
                  incident={incident}
                  open={incident.id === openId}
                  canWrite={state.canWrite}
                  acknowledging={state.acknowledging !== ""}
                  blocked={dirty && incident.id !== openId}
                  onAcknowledge={() => void store.getState().acknowledge(incident.id)}
                  onOpen={() => setOpenId(incident.id)}
                />
              ))}
            </ul>
          )}
          <p class="desk-hint">{t("admin.monitorLimits")}</p>
        </>
      )}
      {openId && (
        <IncidentPanel
          key={openId}
          api={api}
          incidentId={openId}
          selfId={selfId}
          writable={state.canWrite}
          onChanged={() => void store.getState().load()}
          onClose={() => {
            setDirty(false);
            setOpenId("");
          }}
          onDirty={setDirty}
        />
      )}
    </section>
  );
}

function IncidentCard({
  incident,
  open,
  canWrite,
  acknowledging,
  blocked,
  onAcknowledge,
  onOpen,
}: {
  incident: Incident;
  open: boolean;
  canWrite: boolean;
  acknowledging: boolean;
  blocked: boolean;
  onAcknowledge(): void;
  onOpen(): void;
}) {
  const { t, lang } = useLanguage();
  const meaningKey = `admin.mean.${incident.code}`;
  const meaning = t(meaningKey) === meaningKey ? incident.check_id : t(meaningKey);
  const status = incident.resolved_at ? "ok" : incident.severity;
  return (
    <li class="desk-incident" data-incident={incident.id}>
      <div class="desk-row">
        <span class={`desk-pill desk-${status}`}>
          {incident.resolved_at ? t("admin.monitorResolved") : t(`admin.status.${incident.severity}`)}
        </span>
        <strong>{incident.code}</strong>
        <span class="desk-muted">{incident.instance}</span>
      </div>
      <p>{meaning}</p>
      <p>
        {t("incident.owner")}:{" "}
        {incident.assignee_name ? `@${incident.assignee_name}` : t("incident.unassigned")} ·{" "}
        {t(`incident.state.${incident.workflow}`)}
      </p>
      <p class="desk-muted">
        {t("admin.monitorOpened")}: {localTime(incident.opened_at, lang)} ·{" "}
        {incident.resolved_at
          ? `${t("admin.monitorClosed")}: ${localTime(incident.resolved_at, lang)}`
          : `${t("admin.monitorSeen")}: ${localTime(incident.last_seen, lang)}`}
      </p>
      <div class="desk-row">
        {incident.acknowledged_at ? (
          <span class="desk-muted">{t("admin.monitorAcknowledged")}</span>
        ) : (
          canWrite && (
            <button type="button" class="desk-chip" onClick={onAcknowledge} disabled={acknowledging}>
              {t("admin.monitorAcknowledge")}
            </button>
          )
        )}
        <button type="button" class="desk-chip" aria-pressed={open} onClick={onOpen} disabled={blocked}>
          {open ? t("incident.selected") : t("incident.open")}
        </button>
      </div>
    </li>
  );
}
