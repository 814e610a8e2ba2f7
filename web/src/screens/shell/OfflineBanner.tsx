import "./shell.css";
import { useLanguage } from "../../i18n/LanguageProvider";

/** A polite live region, always present so screen readers announce the text when it appears. */
export function OfflineBanner({ shown }: { shown: boolean }) {
  const { t } = useLanguage();
  return (
    <div class={shown ? "shell-offline shell-offline--shown" : "shell-offline"} role="status">
      {shown ? t("shell.offline") : null}
    </div>
  );
}
