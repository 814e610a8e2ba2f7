import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { SessionStore } from "../../session/sessionStore";
import { TabList, TabPanel } from "../../ui/TabList";
import type { AuthTab } from "./authTabs";
import { LoginStep } from "./LoginStep";
import { RegisterStep } from "./RegisterStep";
import { useCredentialFields } from "./useCredentialFields";

type Mode = "login" | "register";
const MODES: readonly Mode[] = ["login", "register"];

/** User name (or e-mail) and password; registration with an e-mail code outside the operators' console. */
export function UserForm({
  store,
  ops,
  onRecovery,
  onTab,
}: {
  store: SessionStore;
  ops: boolean;
  onRecovery(): void;
  onTab(tab: AuthTab): void;
}) {
  const { t } = useLanguage();
  const [mode, setMode] = useState<Mode>("login");
  const credentials = useCredentialFields();
  const login = (
    <LoginStep store={store} ops={ops} credentials={credentials} onRecovery={onRecovery} onTab={onTab} />
  );
  if (ops) return login;

  return (
    <>
      <TabList
        idPrefix="user-mode"
        label={t("user.modeLabel")}
        options={MODES}
        selected={mode}
        onSelect={(next: Mode) => setMode(next)}
        class="segmented"
        tabClass="segment"
      >
        {(option) => t(option === "login" ? "user.login" : "user.register")}
      </TabList>
      <TabPanel idPrefix="user-mode" selected={mode}>
        {mode === "login" ? login : <RegisterStep store={store} credentials={credentials} />}
      </TabPanel>
    </>
  );
}
