import { useState } from "preact/hooks";
import { useLanguage } from "../i18n/LanguageProvider";
import type { Session, SessionStore } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

export function Shell({ session, store }: { session: Session; store: SessionStore }) {
  const { t } = useLanguage();
  const [leaving, setLeaving] = useState(false);
  const name = session.user.display_name || session.user.username || "";
  const logOut = () => {
    setLeaving(true);
    // The store queues the revocation when the service cannot be reached; the view follows the store.
    void store
      .getState()
      .logout()
      .finally(() => setLeaving(false));
  };
  return (
    <PlaceholderCard icon="chat" title={`Zelk · ${name}`} text="Your conversations will appear here.">
      <button type="button" class="button" disabled={leaving} onClick={logOut}>
        {t("settings.logout")}
      </button>
    </PlaceholderCard>
  );
}
