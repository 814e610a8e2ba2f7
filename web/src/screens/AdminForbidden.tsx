import { WEB_ROUTE } from "../app/routes";
import { useLanguage } from "../i18n/LanguageProvider";
import { type Session, type SessionStore, sessionStore } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";
import { SignOutButton } from "./SignOutButton";

export function AdminForbidden({ store = sessionStore }: { session: Session; store?: SessionStore }) {
  const { t } = useLanguage();
  return (
    <PlaceholderCard icon="lock" title={t("admin.forbidden")} text={t("admin.forbiddenHelp")}>
      <div class="placeholder-actions">
        <a class="button" href={WEB_ROUTE}>
          {t("admin.toChat")}
        </a>
        <SignOutButton label={t("admin.signOut")} store={store} />
      </div>
    </PlaceholderCard>
  );
}
