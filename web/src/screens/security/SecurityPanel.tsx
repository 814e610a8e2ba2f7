import "./security.css";
import { useRef } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { Session } from "../../session/sessionStore";
import { useModalDialog } from "../../ui/useModalDialog";
import { BackupSection } from "../backup/BackupSection";
import { LockSettings } from "../lock/LockSettings";

/** The app lock and the encrypted backup, in one dialog until the settings screen holds them. */
export function SecurityPanel({ session, onClose }: { session: Session; onClose(): void }) {
  const { t } = useLanguage();
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalDialog(dialogRef, { onEscape: onClose });
  return (
    <div class="overlay">
      <div
        ref={dialogRef}
        class="security-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="security-title"
      >
        <div class="security-head">
          <h1 id="security-title">{t("security.title")}</h1>
          <button type="button" class="button" onClick={onClose}>
            {t("security.close")}
          </button>
        </div>
        <LockSettings />
        <BackupSection session={session} />
      </div>
    </div>
  );
}
