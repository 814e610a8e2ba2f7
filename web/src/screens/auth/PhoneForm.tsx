import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "../../api/errors";
import { useLanguage } from "../../i18n/LanguageProvider";
import {
  fetchPhoneConfig,
  normalisePhone,
  type PhoneChannel,
  sendIdentityCode,
  sendPhoneCode,
} from "../../session/phone";
import type { SessionStore } from "../../session/sessionStore";
import { useStore } from "../../ui/useStore";
import { readPhoneConfig } from "./phoneConfig";
import { RecaptchaWidget } from "./RecaptchaWidget";
import { useCooldown } from "./useCooldown";

const CONFIG_TIMEOUT_MS = 15_000;
const RESEND_WAIT_SECONDS = 60;
const UNMOUNTED = "unmounted";
const REGLOCK_CODES = new Set(["reglock", "reglock_wrong"]);

type ConfigState = "loading" | "ready" | "failed";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : "");

/** Phone sign-in: the service's own code, or the identity provider's after the reCAPTCHA check. */
export function PhoneForm({ store }: { store: SessionStore }) {
  const { t } = useLanguage();
  const storeError = useStore(store, (state) => state.error);
  const [phone, setPhone] = useState("+90");
  const [code, setCode] = useState("");
  const [codeShown, setCodeShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [localError, setLocalError] = useState("");
  const [devCode, setDevCode] = useState("");
  const [configState, setConfigState] = useState<ConfigState>("loading");
  const [configLoads, setConfigLoads] = useState(0);
  const [siteKey, setSiteKey] = useState("");
  const [voiceSupported, setVoiceSupported] = useState(false);
  const [token, setToken] = useState("");
  const [widgetBuild, setWidgetBuild] = useState(0);
  const [sessionInfo, setSessionInfo] = useState("");
  const [pinShown, setPinShown] = useState(false);
  const [pin, setPin] = useState("");
  const [attempted, setAttempted] = useState(false);
  const cooldown = useCooldown();
  const running = useRef(false);

  useEffect(() => {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), CONFIG_TIMEOUT_MS);
    setConfigState("loading");
    fetchPhoneConfig(controller.signal)
      .then(readPhoneConfig, () => null)
      .then((config) => {
        clearTimeout(timer);
        if (controller.signal.reason === UNMOUNTED) return;
        if (!config) return setConfigState("failed");
        setSiteKey(config.siteKey);
        setVoiceSupported(config.voiceSupported);
        setConfigState("ready");
      });
    return () => {
      clearTimeout(timer);
      controller.abort(UNMOUNTED);
    };
  }, [configLoads]);

  const cooling = cooldown.secondsLeft > 0;
  const waitText = t("phone.retryWait", { seconds: cooldown.secondsLeft });
  const sendDisabled = busy || configState !== "ready" || (!!siteKey && !token) || cooling;

  const send = async (channel: PhoneChannel) => {
    if (running.current || sendDisabled) return;
    running.current = true;
    setBusy(true);
    setLocalError("");
    setDevCode("");
    try {
      if (siteKey) {
        setSessionInfo(await sendIdentityCode(phone, token));
        setPhone(normalisePhone(phone));
      } else {
        const reply = await sendPhoneCode(phone, channel, token);
        setSessionInfo("");
        setPhone(reply.phone);
        if (reply.dev_code) setDevCode(reply.dev_code);
      }
      setCode("");
      setCodeShown(true);
      cooldown.start(RESEND_WAIT_SECONDS);
    } catch (error) {
      setLocalError(messageOf(error) || t("phone.sendErr"));
      if (error instanceof ApiError && error.retryAfter > 0) cooldown.start(error.retryAfter);
    } finally {
      // A reCAPTCHA token is good for one send.
      setToken("");
      setWidgetBuild((n) => n + 1);
      setBusy(false);
      running.current = false;
    }
  };

  const verify = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setLocalError("");
    setAttempted(true);
    try {
      await store.getState().phoneLogin(phone, code, "", sessionInfo, pinShown ? pin : "");
    } catch (error) {
      if (error instanceof ApiError && error.code && REGLOCK_CODES.has(error.code)) setPinShown(true);
    } finally {
      setBusy(false);
      running.current = false;
    }
  };

  const backToPhone = () => {
    setCodeShown(false);
    setLocalError("");
    setAttempted(false);
    setCode("");
    setPin("");
    setPinShown(false);
  };

  if (codeShown) {
    const error = localError || (attempted ? storeError : "");
    return (
      <form
        class="auth-form"
        onSubmit={(event) => {
          event.preventDefault();
          void verify();
        }}
      >
        <label class="field">
          <span class="field-label">{t("phone.code", { phone })}</span>
          <input
            class="field-input code-input"
            inputMode="numeric"
            autocomplete="one-time-code"
            placeholder={t("phone.codePh")}
            value={code}
            maxLength={8}
            autoFocus={!pinShown}
            onInput={(event) => setCode(event.currentTarget.value.replace(/\D/g, ""))}
          />
        </label>
        {pinShown && (
          <>
            <label class="field">
              <span class="field-label">Kayıt kilidi PIN'i</span>
              <input
                class="field-input"
                type="password"
                autocomplete="off"
                value={pin}
                autoFocus
                onInput={(event) => setPin(event.currentTarget.value)}
              />
            </label>
            <p class="auth-hint">Bu hesap kayıt kilidiyle korunuyor. Kodun doğrulandı; PIN'ini yaz.</p>
          </>
        )}
        {devCode && (
          <p class="auth-dev">
            {t("phone.dev")} <code>{devCode}</code>
          </p>
        )}
        <button type="submit" class="auth-primary" disabled={busy}>
          {busy ? t("phone.checking") : t("phone.verify")}
        </button>
        {error && (
          <p class="auth-error" role="alert">
            {error}
          </p>
        )}
        <div class="auth-row">
          <button type="button" class="auth-link-button" disabled={busy || cooling} onClick={backToPhone}>
            {cooling ? waitText : t("phone.resend")}
          </button>
          <button type="button" class="auth-link-button" disabled={busy} onClick={backToPhone}>
            {t("phone.change")}
          </button>
        </div>
      </form>
    );
  }

  return (
    <form
      class="auth-form"
      onSubmit={(event) => {
        event.preventDefault();
        void send("sms");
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
          onInput={(event) => setPhone(event.currentTarget.value)}
        />
      </label>
      <p class="auth-hint">{t("phone.hint")}</p>
      {configState === "loading" && <p class="auth-hint auth-pending">{t("phone.captchaLoading")}</p>}
      {configState === "failed" && (
        <div class="auth-notice" role="alert">
          <p>{t("phone.configFailed")}</p>
          <button type="button" class="auth-link-button" onClick={() => setConfigLoads((n) => n + 1)}>
            {t("phone.captchaRetry")}
          </button>
        </div>
      )}
      {configState === "ready" && siteKey && (
        <RecaptchaWidget key={widgetBuild} siteKey={siteKey} onToken={setToken} />
      )}
      <button type="submit" class="auth-primary" disabled={sendDisabled}>
        {busy ? t("phone.sending") : t("phone.send")}
      </button>
      {voiceSupported && (
        <button
          type="button"
          class="auth-secondary"
          disabled={sendDisabled}
          onClick={() => void send("call")}
        >
          {t("phone.call")}
        </button>
      )}
      {cooling && <p class="auth-hint auth-wait">{waitText}</p>}
      {localError && (
        <p class="auth-error" role="alert">
          {localError}
        </p>
      )}
    </form>
  );
}
