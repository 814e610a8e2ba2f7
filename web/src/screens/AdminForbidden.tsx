import { useLanguage } from "../i18n/LanguageProvider";
import type { Session, SessionStore } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";
import { SignOutButton } from "./SignOutButton";

/** `messengerHref` is the web messenger's route, which the app knows. */
export function AdminForbidden({
  store,
  messengerHref,
}: {
  session: Session;
  store: SessionStore;
  messengerHref: string;
}) {
  const { t } = useLanguage();
  return (
    <PlaceholderCard icon="lock" title={t("admin.forbidden")} text={t("admin.forbiddenHelp")}>
      <div class="placeholder-actions">
        <a class="button" href={messengerHref}>
          {t("admin.toChat")}
        </a>
        <SignOutButton label={t("admin.signOut")} store={store} />
      </div>
    </PlaceholderCard>
  );
}
