import { useEffect, useMemo } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { useStore } from "../../ui/useStore";
import { type AccountActionKind, canChange, canReview, createAccountStore, hasDraft } from "./accountStore";
import type { ConsoleApi } from "./consoleApi";
import type { MonitorStore } from "./monitorStore";
import { codePoints, localTime, lookupQuery, normaliseNote } from "./texts";
import { DURATIONS, ROLES } from "./types";

const KINDS: AccountActionKind[] = ["restrict", "unrestrict", "role"];
const roleKey = (role: string) => `account.role.${role || "none"}`;

/** Account administration: look an account up, review one change, apply it, and read its history. */
export function AccountAdmin({
  api,
  monitor,
  selfId,
}: {
  api: ConsoleApi;
  monitor: MonitorStore;
  selfId: string;
}) {
  const { t, lang } = useLanguage();
  const store = useMemo(() => createAccountStore(api), [api]);
  const state = useStore(store, (s) => s);
  const access = useStore(monitor, (s) => s.access);
  const accessFailed = useStore(monitor, (s) => s.unavailable);
  const canManage = !!access?.can_manage_accounts && !accessFailed;
  useEffect(() => () => store.getState().discard(), [store]);
  const report = state.report;
  const account = report?.account;
  const changeable = canChange(state, canManage, selfId);
  const draft = hasDraft(state);

  return (
    <section class="desk-card" aria-labelledby="desk-accounts-title">
      <h2 id="desk-accounts-title">{t("account.title")}</h2>
      <p class="desk-hint">{t("account.rolesHelp")}</p>
      <p>
        {t("account.yourRole")}: {access ? t(roleKey(access.role)) : "—"}
      </p>
      {accessFailed && (
        <p role="alert" class="desk-warning">
          {t("account.accessFailed")}
        </p>
      )}
      {!canManage ? (
        access && <p>{t("account.readOnly")}</p>
      ) : (
        <>
          <form
            class="desk-form"
            onSubmit={(event) => {
              event.preventDefault();
              void store.getState().lookup();
            }}
          >
            <label for="desk-account-query">{t("account.username")}</label>
            <input
              id="desk-account-query"
              value={state.query}
              autocomplete="off"
              onInput={(event) => store.getState().setQuery((event.currentTarget as HTMLInputElement).value)}
            />
            <button
              type="submit"
              class="desk-chip"
              disabled={lookupQuery(state.query).length < 3 || draft || state.loading}
            >
              {t("account.lookup")}
            </button>
            <p class="desk-hint">{t("account.scope")}</p>
          </form>
          <div role="status" class="desk-status">
            {state.loading && t("admin.refreshing")}
            {state.loadError && t(state.loadError)}
            {state.message && <span data-message={state.message}> {t(state.message)}</span>}
          </div>
          {account && (
            <div class="desk-account" data-account={account.username}>
              <h3>
                @{account.username} · {account.name}
              </h3>
              <p>
                {t("account.yourRole")}: {t(roleKey(account.role))} · #{account.revision}
              </p>
              <p>
                {t("account.moderationUntil")}:{" "}
                {account.moderation_until ? localTime(account.moderation_until, lang) : t("account.none")}
              </p>
              <p>
                {t("account.automaticUntil")}:{" "}
                {account.automatic_until ? localTime(account.automatic_until, lang) : t("account.none")}
              </p>
              <div class="desk-row">
                <button
                  type="button"
                  class="desk-chip"
                  onClick={() => void store.getState().lookup(0, true)}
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
                {draft && !state.saving && (
                  <button type="button" class="desk-chip" onClick={() => store.getState().discard()}>
                    {t("incident.discard")}
                  </button>
                )}
              </div>
              {state.stale && <p class="desk-warning">{t("account.stale")}</p>}
              {draft && <p class="desk-hint">{t("account.draftHelp")}</p>}
              {changeable ? <ActionForm store={store} /> : <p>{t("account.protected")}</p>}
              <AccountHistory
                report={report}
                onOlder={() => void store.getState().lookup(report?.next_before ?? 0)}
              />
            </div>
          )}
        </>
      )}
    </section>
  );
}

function ActionForm({ store }: { store: ReturnType<typeof createAccountStore> }) {
  const { t } = useLanguage();
  const state = useStore(store, (s) => s);
  const account = state.report?.account;
  if (!account) return null;
  const hasLevel = account.role !== "";
  const edit = store.getState().edit;
  const value = (event: Event) => (event.currentTarget as HTMLInputElement).value;

  if (state.review) {
    const review = state.review;
    return (
      <section class="desk-review" aria-labelledby="desk-review-title">
        <h4 id="desk-review-title">
          {t("account.review")}: @{account.username}
        </h4>
        <p>
          {t(`account.kind.${review.kind}`)}
          {review.kind === "role" && ` · ${t(roleKey(review.role))}`}
          {review.kind === "restrict" && ` · ${t(`account.duration.${review.hours}`)}`}
          {review.kind === "unrestrict" && ` · ${t("account.clearHelp")}`}
        </p>
        <p class="desk-note">{review.reason}</p>
        <div class="desk-row">
          <button
            type="button"
            class="desk-chip"
            onClick={() => store.getState().back()}
            disabled={state.saving}
          >
            {t("account.back")}
          </button>
          <button
            type="button"
            class="desk-chip desk-chip-strong"
            onClick={() => void store.getState().apply()}
            disabled={state.saving}
          >
            {t("account.apply")}
          </button>
        </div>
      </section>
    );
  }

  return (
    <form
      class="desk-form"
      onSubmit={(event) => {
        event.preventDefault();
        store.getState().startReview();
      }}
    >
      <label for="desk-account-kind">{t("account.action")}</label>
      <select
        id="desk-account-kind"
        value={state.kind}
        onChange={(event) => edit({ kind: value(event) as AccountActionKind })}
      >
        {KINDS.map((kind) => (
          <option key={kind} value={kind}>
            {t(`account.kind.${kind}`)}
          </option>
        ))}
      </select>
      {state.kind === "role" && (
        <>
          <label for="desk-account-role">{t("account.newRole")}</label>
          <select
            id="desk-account-role"
            value={state.role}
            onChange={(event) => edit({ role: value(event) })}
          >
            {ROLES.map((role) => (
              <option key={role} value={role}>
                {t(roleKey(role))}
              </option>
            ))}
          </select>
        </>
      )}
      {state.kind === "restrict" && (
        <>
          <label for="desk-account-duration">{t("account.duration")}</label>
          <select
            id="desk-account-duration"
            value={String(state.hours)}
            disabled={hasLevel}
            aria-describedby="desk-account-protected"
            onChange={(event) => edit({ hours: Number(value(event)) })}
          >
            {DURATIONS.map((hours) => (
              <option key={hours} value={String(hours)}>
                {t(`account.duration.${hours}`)}
              </option>
            ))}
          </select>
          <p class="desk-hint" id="desk-account-protected">
            {t("account.adminProtected")}
          </p>
        </>
      )}
      <label for="desk-account-reason">{t("account.reason")}</label>
      <textarea
        id="desk-account-reason"
        rows={3}
        value={state.reason}
        aria-describedby="desk-account-privacy desk-account-count"
        onInput={(event) => edit({ reason: value(event) })}
      />
      <p class="desk-hint" id="desk-account-privacy">
        {t("account.privacy")}
      </p>
      <p class="desk-hint" id="desk-account-count">
        {codePoints(normaliseNote(state.reason))}/500
      </p>
      <label for="desk-account-confirm">{t("account.confirm", { name: account.username })}</label>
      <input
        id="desk-account-confirm"
        value={state.confirm}
        autocomplete="off"
        onInput={(event) => edit({ confirm: value(event) })}
      />
      <button type="submit" class="desk-chip" disabled={!canReview(state)}>
        {t("account.review")}
      </button>
    </form>
  );
}

function AccountHistory({
  report,
  onOlder,
}: {
  report: ReturnType<ReturnType<typeof createAccountStore>["getState"]>["report"];
  onOlder(): void;
}) {
  const { t, lang } = useLanguage();
  if (!report) return null;
  return (
    <div class="desk-audit">
      <h4>{t("incident.auditTitle")}</h4>
      <p class="desk-hint">
        {t("account.historyHelp")} {t("account.retention")}
      </p>
      {report.actions.length === 0 ? (
        <p>{t("incident.noActions")}</p>
      ) : (
        <ul>
          {report.actions.map((entry) => (
            <li key={entry.id}>
              <span>
                {entry.actor ? `@${entry.actor}` : t("incident.deletedOperator")} ·{" "}
                {localTime(entry.created_at, lang)} · #{entry.revision}
              </span>
              <span>
                {t(`account.kind.${entry.kind}`)}
                {entry.kind === "role" && ` · ${t(roleKey(entry.role))}`}
                {" · "}
                {entry.until ? localTime(entry.until, lang) : t("account.clearHelp")}
              </span>
              <p class="desk-note">{entry.reason}</p>
            </li>
          ))}
        </ul>
      )}
      {report.next_before > 0 && (
        <button type="button" class="desk-chip" onClick={onOlder}>
          {t("incident.older")}
        </button>
      )}
    </div>
  );
}
