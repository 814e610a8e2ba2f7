import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { SessionStore } from "../../session/sessionStore";
import { Icon, type IconName } from "../../ui/icons";
import { TabList, TabPanel } from "../../ui/TabList";
import { ProxyPanel } from "../proxy/ProxyPanel";
import { AUTH_TABS, type AuthTab, initialAuthTab } from "./authTabs";
import { BrandColumn } from "./BrandColumn";
import { ExternalLink } from "./ExternalLink";
import { PhoneForm } from "./PhoneForm";
import { QrPanel } from "./QrPanel";
import { RecoveryForm } from "./RecoveryForm";
import { UserForm } from "./UserForm";

const TAB_ICONS: Record<AuthTab, IconName> = { phone: "calls", qr: "qr", user: "people" };

function pendingAddName(): string {
  try {
    return new URLSearchParams(window.location.search).get("add")?.trim() ?? "";
  } catch {
    return "";
  }
}

/** The messenger's sign-in: the brand column beside a panel with the three ways in. */
export function AppSignIn({ store }: { store: SessionStore }) {
  const { t } = useLanguage();
  const [tab, setTab] = useState<AuthTab>(() => initialAuthTab());
  const [recovering, setRecovering] = useState(false);
  const [addName] = useState(pendingAddName);

  const choose = (next: AuthTab) => {
    setRecovering(false);
    setTab(next);
  };

  return (
    <main class="auth auth-app">
      <BrandColumn />
      <section class="auth-panel">
        <div class="auth-card">
          <TabList
            idPrefix="auth"
            label={t("auth.tabsLabel")}
            options={AUTH_TABS}
            selected={tab}
            onSelect={choose}
            class="auth-tabs"
            tabClass="auth-tab"
          >
            {(option) => (
              <>
                <Icon name={TAB_ICONS[option]} size={18} />
                <span>{t(`auth.tab.${option}`)}</span>
              </>
            )}
          </TabList>
          {addName && <p class="auth-pending-add">{t("auth.pendingAdd", { name: addName })}</p>}
          <TabPanel idPrefix="auth" selected={tab}>
            {tab === "phone" && <PhoneForm store={store} />}
            {tab === "qr" && <QrPanel store={store} />}
            {tab === "user" &&
              (recovering ? (
                <RecoveryForm onBack={() => setRecovering(false)} />
              ) : (
                <UserForm store={store} ops={false} onRecovery={() => setRecovering(true)} onTab={choose} />
              ))}
          </TabPanel>
          <ProxyPanel compact />
        </div>
        <p class="auth-legal">
          {t("auth.legal")} <ExternalLink path="/terms.html">{t("safety.terms")}</ExternalLink>
          {" · "}
          <ExternalLink path="/privacy.html">{t("safety.privacy")}</ExternalLink>
        </p>
      </section>
    </main>
  );
}
