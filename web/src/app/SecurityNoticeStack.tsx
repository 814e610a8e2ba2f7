import "./SecurityNotices.css";
import { useLanguage } from "../i18n/LanguageProvider";
import type { SessionStore } from "../session/sessionStore";
import { Icon } from "../ui/icons";
import type { VaultNotice } from "../vault/localVault";
import { KeyProblemNotice } from "./KeyProblemNotice";
import type { KeyRecoveryCalls } from "./keyRecovery";

const NOTICE_TEXT_KEYS: Record<VaultNotice, string> = {
  "set-aside": "security.setAside",
  locked: "security.locked",
};

/** The cards of the security notices, stacked at the top of the signed-in screens. */
export function SecurityNoticeStack({
  vaultNotice,
  vaultLocked,
  keyProblem,
  published,
  onDismissVaultNotice,
  onPublished,
  store,
  calls,
}: {
  vaultNotice: VaultNotice | undefined;
  vaultLocked: boolean;
  keyProblem: string | null | undefined;
  published: boolean;
  onDismissVaultNotice(): void;
  onPublished(): void;
  store: SessionStore;
  calls: KeyRecoveryCalls;
}) {
  const { t } = useLanguage();
  return (
    <section class="security-notices" aria-label={t("security.notices")}>
      {vaultNotice && (
        <div class="security-notice security-notice--info" role="status">
          <span class="security-notice-badge">
            <Icon name={vaultLocked ? "lock" : "shield"} size={20} />
          </span>
          <div class="security-notice-body">
            <p class="security-notice-title">{t("security.vaultTitle")}</p>
            <p class="security-notice-text">{t(NOTICE_TEXT_KEYS[vaultNotice])}</p>
            <div class="security-notice-actions">
              <button
                type="button"
                class="security-button security-button--primary"
                onClick={onDismissVaultNotice}
              >
                {t("security.ok")}
              </button>
            </div>
          </div>
        </div>
      )}
      {keyProblem && (
        <KeyProblemNotice
          problem={keyProblem}
          // A locked store cannot take a new identity either; only trying again can help.
          mayStartOver={!vaultLocked}
          store={store}
          calls={calls}
          onPublished={onPublished}
        />
      )}
      {published && !keyProblem && (
        <div class="security-notice security-notice--done" role="status">
          <span class="security-notice-badge">
            <Icon name="check" size={20} />
          </span>
          <p class="security-notice-text">{t("security.published")}</p>
        </div>
      )}
    </section>
  );
}
