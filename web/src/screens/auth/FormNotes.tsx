import { useLanguage } from "../../i18n/LanguageProvider";

/** A form's failure, announced when it appears; nothing when there is none. */
export function FormError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p class="auth-error" role="alert">
      {text}
    </p>
  );
}

/** The one-time code a development service echoes back, shown where mail or SMS would bring it. */
export function DevCodeNote({ code }: { code: string | undefined }) {
  const { t } = useLanguage();
  if (!code) return null;
  return (
    <p class="auth-dev">
      {t("phone.dev")} <code>{code}</code>
    </p>
  );
}
