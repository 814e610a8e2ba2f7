import { useLanguage } from "../i18n/LanguageProvider";
import type { Session, SessionStore } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";
import { SignOutButton } from "./SignOutButton";

export function AdminDesk({ store }: { session: Session; store: SessionStore }) {
  const { t } = useLanguage();
  return (
    <PlaceholderCard icon="shield" title={t("admin.title")} text={t("admin.deskPending")}>
      <SignOutButton label={t("admin.signOut")} store={store} />
    </PlaceholderCard>
  );
}
