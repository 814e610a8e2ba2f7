import type { RefObject } from "preact";
import { useId, useRef } from "preact/hooks";
import { useLanguage } from "../i18n/LanguageProvider";
import { useModalDialog } from "../ui/useModalDialog";

/** Says plainly what a new identity costs before the user chooses it. */
export function NewIdentityDialog({
  busy,
  error,
  returnFocusRef,
  onConfirm,
  onCancel,
}: {
  busy: boolean;
  error: string;
  returnFocusRef: RefObject<HTMLElement | null>;
  onConfirm(): void;
  onCancel(): void;
}) {
  const { t } = useLanguage();
  const containerRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const textId = useId();
  // The safe choice has the focus first; Escape does nothing while the new keys are being made.
  useModalDialog(containerRef, {
    initialFocusRef: cancelRef,
    returnFocusRef,
    onEscape: busy ? undefined : onCancel,
  });

  return (
    <div class="security-dialog-backdrop">
      <div
        ref={containerRef}
        class="security-dialog"
        role="alertdialog"
        aria-modal="true"
        tabIndex={-1}
        aria-labelledby={titleId}
        aria-describedby={textId}
      >
        <h2 id={titleId} class="security-dialog-title">
          {t("security.dialogTitle")}
        </h2>
        <div id={textId} class="security-dialog-text">
          <p>{t("security.dialogIntro")}</p>
          <ul>
            <li>{t("security.dialogContacts")}</li>
            <li>{t("security.dialogOldChats")}</li>
          </ul>
          <p>{t("security.dialogFinal")}</p>
        </div>
        {error && (
          <p class="security-dialog-error" role="alert">
            {error}
          </p>
        )}
        <div class="security-dialog-actions">
          <button ref={cancelRef} type="button" class="security-button" disabled={busy} onClick={onCancel}>
            {t("security.cancel")}
          </button>
          <button
            type="button"
            class="security-button security-button--danger"
            disabled={busy}
            onClick={onConfirm}
          >
            {busy ? t("security.creating") : t("security.create")}
          </button>
        </div>
      </div>
    </div>
  );
}
