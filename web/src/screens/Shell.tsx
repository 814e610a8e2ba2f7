import { useLanguage } from "../i18n/LanguageProvider";
import type { Session, SessionStore } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";
import { SignOutButton } from "./SignOutButton";
import { SecurityButton } from "./security/SecurityButton";

export function Shell({ session, store }: { session: Session; store: SessionStore }) {
  const { t } = useLanguage();
  const name = session.user.display_name || session.user.username || "";
  return (
    <PlaceholderCard icon="chat" title={`Zelk · ${name}`} text={t("shell.pending")}>
      <SignOutButton label={t("settings.logout")} store={store} />
      <SecurityButton session={session} />
    </PlaceholderCard>
  );
}
