import { useLanguage } from "../../i18n/LanguageProvider";
import { codeMeaning, relativeTime, shortTime } from "./dashboardFormat";
import { canonicalCode, codeClass, type ServiceEvent } from "./issues";

type Catalog = { code: string; meaning: string }[] | undefined;

/** The short time of an event and how long ago it was. */
export function EventWhen({ event, now }: { event: ServiceEvent; now: number }) {
  const { lang } = useLanguage();
  return (
    <>
      <span>{shortTime(event.ts, lang)}</span>{" "}
      <span class="desk-muted">{relativeTime(event.ts, now, lang)}</span>
    </>
  );
}

/** The event's code and a small status. */
export function EventCode({ event }: { event: ServiceEvent }) {
  const { t } = useLanguage();
  return (
    <>
      <span>{event.code}</span>{" "}
      <span class={`desk-pill desk-${event.level}`}>{t(`admin.status.${event.level}`)}</span>
    </>
  );
}

/** What the event means, opening onto its message, detail and the action to take. */
export function EventMeaning({ event, catalog }: { event: ServiceEvent; catalog: Catalog }) {
  const { t } = useLanguage();
  const code = canonicalCode(event.code);
  const meaning = codeMeaning(code, catalog, t) || event.message || code;
  const actionKey = `admin.issue.action.${codeClass(code)}`;
  return (
    <details>
      <summary>
        {meaning}
        {event.count > 1 && ` ×${event.count}`}
      </summary>
      {event.message && event.message !== meaning && <p>{event.message}</p>}
      {event.detail && <p class="desk-note">{event.detail}</p>}
      <p>
        {t("admin.issueAction")}: {t(actionKey) === actionKey ? t("admin.issueActionFallback") : t(actionKey)}
      </p>
    </details>
  );
}

/** One event as a list item. */
export function EventRow({ event, now, catalog }: { event: ServiceEvent; now: number; catalog: Catalog }) {
  return (
    <li class="desk-event" data-event={event.id}>
      <div class="desk-row">
        <EventWhen event={event} now={now} />
        <EventCode event={event} />
      </div>
      <EventMeaning event={event} catalog={catalog} />
    </li>
  );
}
