import { useLanguage } from "../../i18n/LanguageProvider";
import type { AuthTab } from "./authTabs";

/** The collapsible help under the log-in form; outside the console it also holds the recovery form's door. */
export function SignInHelp({
  ops,
  onRecovery,
  onTab,
}: {
  ops: boolean;
  onRecovery(): void;
  onTab(tab: AuthTab): void;
}) {
  const { t } = useLanguage();
  return (
    <details class="auth-help">
      <summary>{t("user.recoveryTitle")}</summary>
      <p>{t(ops ? "user.adminRecoveryHelp" : "user.recoveryHelp")}</p>
      {!ops && (
        <div class="auth-help-actions">
          <button type="button" class="auth-link-button" onClick={onRecovery}>
            {t("recovery.title")}
          </button>
          <button type="button" class="auth-link-button" onClick={() => onTab("phone")}>
            {t("user.recoveryPhone")}
          </button>
          <button type="button" class="auth-link-button" onClick={() => onTab("qr")}>
            {t("user.recoveryQR")}
          </button>
        </div>
      )}
      <p class="auth-help-privacy">{t("user.recoveryPrivacy")}</p>
    </details>
  );
}
