import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { Session, SessionStore } from "../../session/sessionStore";
import { PlaceholderCard } from "../../ui/PlaceholderCard";
import { useStore } from "../../ui/useStore";
import { SignOutButton } from "../SignOutButton";
import { SecurityButton } from "../security/SecurityButton";
import { browserChatEnvironment, createChatStore } from "./chat/chatStore";
import { OfflineBanner } from "./OfflineBanner";
import { useOfflineBanner } from "./useOfflineBanner";
import { useShellRuntime } from "./useShellRuntime";

/** The signed-in main screen: holds the live connection while it is shown. */
export function Shell({ session, store }: { session: Session; store: SessionStore }) {
  const { t } = useLanguage();
  const [chat] = useState(() => createChatStore(browserChatEnvironment()));
  useShellRuntime(session, store, chat);
  const offline = useOfflineBanner(useStore(chat, (state) => state.connected));
  const name = session.user.display_name || session.user.username || "";
  return (
    <>
      <OfflineBanner shown={offline} />
      <PlaceholderCard icon="chat" title={`Zelk · ${name}`} text={t("shell.pending")}>
        <SignOutButton label={t("settings.logout")} store={store} />
        <SecurityButton session={session} />
      </PlaceholderCard>
    </>
  );
}
