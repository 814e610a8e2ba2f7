import { useLanguage } from "../../i18n/LanguageProvider";
import type { PhoneChannel } from "../../session/phone";
import { FormError } from "./FormNotes";
import { RecaptchaWidget } from "./RecaptchaWidget";
import type { usePhoneConfig } from "./usePhoneConfig";

/** The number, the reCAPTCHA check when the identity provider sends, and the send buttons. */
export function PhoneNumberStep({
  phone,
  onPhone,
  config,
  widgetBuild,
  onToken,
  sendBusy,
  sendDisabled,
  sendError,
  cooldownSeconds,
  onSend,
}: {
  phone: string;
  onPhone(phone: string): void;
  config: ReturnType<typeof usePhoneConfig>;
  widgetBuild: number;
  onToken(token: string): void;
  sendBusy: boolean;
  sendDisabled: boolean;
  sendError: string;
  cooldownSeconds: number;
  onSend(channel: PhoneChannel): void;
}) {
  const { t } = useLanguage();
  return (
    <form
      class="auth-form"
      onSubmit={(event) => {
        event.preventDefault();
        onSend("sms");
      }}
    >
      <label class="field">
        <span class="field-label">{t("phone.label")}</span>
        <input
          class="field-input phone-input"
          type="tel"
          inputMode="tel"
          autocomplete="tel"
          placeholder={t("phone.placeholder")}
          value={phone}
          maxLength={32}
          onInput={(event) => onPhone(event.currentTarget.value)}
        />
      </label>
      <p class="auth-hint">{t("phone.hint")}</p>
      {config.state === "loading" && <p class="auth-hint auth-pending">{t("phone.captchaLoading")}</p>}
      {config.state === "failed" && (
        <div class="auth-notice" role="alert">
          <p>{t("phone.configFailed")}</p>
          <button type="button" class="auth-link-button" onClick={config.retry}>
            {t("phone.captchaRetry")}
          </button>
        </div>
      )}
      {config.state === "ready" && config.siteKey && (
        <RecaptchaWidget key={widgetBuild} siteKey={config.siteKey} onToken={onToken} />
      )}
      <button type="submit" class="auth-primary" disabled={sendDisabled}>
        {sendBusy ? t("phone.sending") : t("phone.send")}
      </button>
      {config.voiceSupported && (
        <button type="button" class="auth-secondary" disabled={sendDisabled} onClick={() => onSend("call")}>
          {t("phone.call")}
        </button>
      )}
      {cooldownSeconds > 0 && (
        <p class="auth-hint auth-wait">{t("phone.retryWait", { seconds: cooldownSeconds })}</p>
      )}
      <FormError text={sendError} />
    </form>
  );
}
