import { useLanguage } from "../i18n/LanguageProvider";

// Shown when the dictionaries themselves could not be loaded, so these cannot be keys.
const BOOT_FAILED_TEXT = {
  tr: "Zelk yüklenemedi. Sayfayı yeniden yükleyin.",
  en: "Zelk could not be loaded. Reload the page.",
};

/**
 * The text of the boot view and the screen fallback (`boot.session`): nothing until the dictionaries are in,
 * a fixed failure text when they could not be loaded.
 */
export function useBootText(): string {
  const { texts, lang, t } = useLanguage();
  if (texts === "loading") return "";
  if (texts === "failed") return lang === "tr" ? BOOT_FAILED_TEXT.tr : BOOT_FAILED_TEXT.en;
  return t("boot.session");
}
