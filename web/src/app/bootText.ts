import { useLanguage } from "../i18n/LanguageProvider";

/** The text of the boot view and the screen fallback (`boot.session`). */
export function useBootText(): string {
  return useLanguage().t("boot.session");
}
