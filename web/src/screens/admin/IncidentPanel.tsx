import { useEffect, useMemo, useRef } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import type { ConsoleApi } from "./consoleApi";
import { canSubmit, createIncidentPanel, hasChanges, type IncidentPanelStore } from "./incidentPanelStore";
import { codePoints, isAcceptableNote, localTime, normaliseNote } from "./texts";
import { type AuditEntry, WORKFLOWS } from "./types";

/** One incident's workflow: owner, follow-up state, notes and its audit history. */
export function IncidentPanel({
  api,
  incidentId,
  selfId,
  writable,
  onChanged,
  onClose,
  onDirty,
}: {
  api: ConsoleApi;
  incidentId: string;
  selfId: string;
  writable: boolean;
  onChanged(): void;
  onClose(): void;
  onDirty(dirty: boolean): void;
}) {
  const { t } = useLanguage();
  const writableRef = useRef(writable);
  writableRef.current = writable;
  const store = useMemo(
    () => createIncidentPanel({ api, incidentId, writable: () => writableRef.current, onChanged }),
    [api, incidentId],
  );
  useEffect(() => {
    void store.getState().load();
    return () => store.getState().dispose();
  }, [store]);
  const state = useStore(store, (s) => s);
  const dirty = hasChanges(state);
  useEffect(() => onDirty(dirty), [dirty]);
  const ready = canSubmit(state, writable);
  const incident = state.detail?.incident;
  const headingId = `incident-${incidentId}-title`;

  return (
    <section class="desk-panel" aria-labelledby={headingId}>
      <div class="desk-row">
        <h3 id={headingId}>
          {t("incident.workspace")}: {incident?.code ?? "…"}
        </h3>
        <button type="button" class="desk-chip" onClick={onClose} disabled={dirty}>
          {t("common.close")}
        </button>
      </div>
      {dirty && <p class="desk-hint">{t("incident.draftHelp")}</p>}
      <div role="status" class="desk-status">
        {state.loading && t("admin.refreshing")}
        {state.failed && !state.loading && t("incident.loadFailed")}
        {state.message && <span data-message={state.message}> {t(state.message)}</span>}
      </div>
      <div class="desk-row">
        <button
          type="button"
          class="desk-chip"
          onClick={() => void store.getState().load(0)}
          disabled={state.loading}
        >
          {t("incident.reload")}
        </button>
        {state.kept && (
          <button
            type="button"
            class="desk-chip desk-chip-strong"
            onClick={() => void store.getState().retrySame()}
            disabled={state.saving}
          >
            {t("incident.retrySame")}
          </button>
        )}
        {(state.owner !== null || state.workflow !== null || state.note !== "" || state.message) && (
          <button type="button" class="desk-chip" onClick={() => store.getState().discard()}>
            {t("incident.discard")}
          </button>
        )}
      </div>
      {incident && state.detail && (
        <>
          <OwnerForm store={store} selfId={selfId} ready={ready} />
          <WorkflowForm store={store} ready={ready} resolved={!!incident.resolved_at} />
          <NoteForm store={store} ready={ready} />
          <AuditList
            entries={state.detail.actions}
            nextBefore={state.detail.next_before}
            onOlder={() => void store.getState().load(state.detail?.next_before ?? 0)}
          />
        </>
      )}
    </section>
  );
}

function OwnerForm({ store, selfId, ready }: { store: IncidentPanelStore; selfId: string; ready: boolean }) {
  const { t } = useLanguage();
  const detail = useStore(store, (s) => s.detail);
  const owner = useStore(store, (s) => s.owner);
  if (!detail) return null;
  const current = detail.incident.assigned_to;
  const chosen = owner ?? current;
  const inactive = current !== "" && !detail.operators.some((operator) => operator.id === current);
  const id = `owner-${detail.incident.id}`;
  return (
    <form
      class="desk-form"
      onSubmit={(event) => {
        event.preventDefault();
        void store.getState().submit("assign");
      }}
    >
      <label for={id}>{t("incident.owner")}</label>
      <select
        id={id}
        value={chosen}
        onChange={(event) => {
          const value = (event.currentTarget as HTMLSelectElement).value;
          store.getState().setOwner(value === current ? null : value);
        }}
      >
        <option value="">{t("incident.unassigned")}</option>
        {inactive && <option value={current}>{t("incident.inactiveOwner")}</option>}
        {detail.operators.map((operator) => (
          <option key={operator.id} value={operator.id}>
            @{operator.username} · {operator.name}
          </option>
        ))}
      </select>
      <div class="desk-row">
        <button type="submit" class="desk-chip" disabled={!ready || owner === null}>
          {t("incident.assign")}
        </button>
        <button
          type="button"
          class="desk-chip"
          disabled={!ready || current === selfId}
          onClick={() => void store.getState().submit("assign", selfId)}
        >
          {t("incident.take")}
        </button>
      </div>
      {detail.operators_truncated && <p class="desk-hint">{t("incident.operatorsLimit")}</p>}
    </form>
  );
}

function WorkflowForm({
  store,
  ready,
  resolved,
}: {
  store: IncidentPanelStore;
  ready: boolean;
  resolved: boolean;
}) {
  const { t } = useLanguage();
  const detail = useStore(store, (s) => s.detail);
  const workflow = useStore(store, (s) => s.workflow);
  if (!detail) return null;
  const current = detail.incident.workflow;
  const id = `workflow-${detail.incident.id}`;
  return (
    <form
      class="desk-form"
      onSubmit={(event) => {
        event.preventDefault();
        void store.getState().submit("workflow");
      }}
    >
      <label for={id}>{t("incident.tracking")}</label>
      <select
        id={id}
        value={workflow ?? current}
        onChange={(event) => {
          const value = (event.currentTarget as HTMLSelectElement).value;
          store.getState().setWorkflow(value === current ? null : value);
        }}
      >
        {WORKFLOWS.map((state) => (
          <option key={state} value={state} disabled={state === "done" && !resolved}>
            {t(`incident.state.${state}`)}
          </option>
        ))}
      </select>
      <button type="submit" class="desk-chip" disabled={!ready || workflow === null}>
        {t("incident.saveState")}
      </button>
      <p class="desk-hint">{t("incident.trackingHelp")}</p>
    </form>
  );
}

function NoteForm({ store, ready }: { store: IncidentPanelStore; ready: boolean }) {
  const { t } = useLanguage();
  const note = useStore(store, (s) => s.note);
  const incidentId = useStore(store, (s) => s.detail?.incident.id ?? "");
  const id = `note-${incidentId}`;
  return (
    <form
      class="desk-form"
      onSubmit={(event) => {
        event.preventDefault();
        void store.getState().submit("note");
      }}
    >
      <label for={id}>{t("incident.note")}</label>
      <textarea
        id={id}
        rows={3}
        value={note}
        aria-describedby={`${id}-count ${id}-privacy`}
        onInput={(event) => store.getState().setNote((event.currentTarget as HTMLTextAreaElement).value)}
      />
      <p class="desk-hint" id={`${id}-count`}>
        {t("incident.noteCount", { count: codePoints(normaliseNote(note)) })}
      </p>
      <p class="desk-hint" id={`${id}-privacy`}>
        {t("incident.privacy")}
      </p>
      <button type="submit" class="desk-chip" disabled={!ready || !isAcceptableNote(note)}>
        {t("incident.addNote")}
      </button>
    </form>
  );
}

function AuditList({
  entries,
  nextBefore,
  onOlder,
}: {
  entries: AuditEntry[];
  nextBefore: number;
  onOlder(): void;
}) {
  const { t, lang } = useLanguage();
  const who = (name: string) => (name ? `@${name}` : t("incident.deletedOperator"));
  return (
    <div class="desk-audit">
      <h4>{t("incident.auditTitle")}</h4>
      <p class="desk-hint">{t("incident.auditHelp")}</p>
      {entries.length === 0 ? (
        <p>{t("incident.noActions")}</p>
      ) : (
        <ul>
          {entries.map((entry) => (
            <li key={entry.id}>
              <span>
                {who(entry.actor_name)} · {localTime(entry.created_at, lang)} · #{entry.revision}
              </span>
              <span>
                {t(`incident.action.${entry.kind}`)}
                {entry.kind === "assign" &&
                  ` · ${entry.unassigned ? t("incident.unassigned") : who(entry.assignee_name)}`}
                {entry.kind === "workflow" && ` · ${t(`incident.state.${entry.workflow}`)}`}
              </span>
              {entry.note && <p class="desk-note">{entry.note}</p>}
            </li>
          ))}
        </ul>
      )}
      {nextBefore > 0 && (
        <button type="button" class="desk-chip" onClick={onOlder}>
          {t("incident.older")}
        </button>
      )}
    </div>
  );
}
