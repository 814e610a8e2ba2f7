import { useCallback, useEffect, useMemo, useRef } from "preact/hooks";
import { serviceApi } from "../../api/catalogue";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { Session, SessionStore } from "../../session/sessionStore";
import { LangSelect } from "../LangSelect";
import { SignOutButton } from "../SignOutButton";
import { Dashboard } from "./Dashboard";
import { TotpBlock } from "./TotpBlock";
import "./admin.css";

/** While the desk is shown: its title, the "ops" class on the root element and a robots meta element. */
function useDeskDocument(title: string): void {
  useEffect(() => {
    const previous = document.title;
    document.title = `${title} · Zelk`;
    document.documentElement.classList.add("ops");
    let robots = document.querySelector<HTMLMetaElement>('meta[name="robots"]');
    if (!robots) {
      robots = document.createElement("meta");
      robots.name = "robots";
      document.head.append(robots);
    }
    robots.content = "noindex, nofollow";
    return () => {
      document.title = previous;
      document.documentElement.classList.remove("ops");
    };
  }, [title]);
}

/** The operators' desk: a side rail and the operations dashboard with its tools. */
export function AdminConsole({
  session,
  store,
  messengerHref,
}: {
  session: Session;
  store: SessionStore;
  messengerHref: string;
}) {
  const { t } = useLanguage();
  useDeskDocument(t("admin.deskTitle"));
  const api = useMemo(() => serviceApi(session), [session.user.id, session.device_id]);
  // The socket probe reads the token when it runs: a refreshed session keeps the same dashboard.
  const token = useRef(session.access_token);
  token.current = session.access_token;
  const accessToken = useCallback(() => token.current, []);
  return (
    <div class="desk-layout">
      <nav class="desk-rail" aria-label={t("admin.deskTitle")}>
        <p class="desk-brand">
          <span class="desk-mark" aria-hidden="true">
            Z
          </span>
          <span>{t("admin.deskTitle")}</span>
        </p>
        <p class="desk-muted">@{session.user.username}</p>
        <a class="desk-chip" href={messengerHref}>
          {t("admin.toChat")}
        </a>
        <LangSelect />
        <TotpBlock api={api} />
        <SignOutButton label={t("admin.signOut")} store={store} />
      </nav>
      <main class="desk-main">
        <Dashboard api={api} selfId={session.user.id} accessToken={accessToken} />
      </main>
    </div>
  );
}
