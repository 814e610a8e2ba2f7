import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "../../api/errors";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { SessionStore } from "../../session/sessionStore";
import { CodeField } from "./CodeField";
import { DevCodeNote, FormError } from "./FormNotes";
import { useSignInAttempt } from "./useSignInAttempt";

const REGLOCK_CODES = new Set(["reglock", "reglock_wrong"]);

/** What a send gave: the identity provider's session info or the service's development code. */
export interface SentCode {
  sessionInfo: string;
  devCode: string;
  /** Counts the sends, so that a new code starts a fresh step. */
  sends: number;
}

/** The code that was sent, and the registration-lock PIN when the account asks for it. */
export function PhoneCodeStep({
  store,
  phone,
  sent,
  voiceSupported,
  cooldownSeconds,
  sendBusy,
  sendError,
  onCall,
  onBack,
}: {
  store: SessionStore;
  phone: string;
  sent: SentCode;
  voiceSupported: boolean;
  cooldownSeconds: number;
  sendBusy: boolean;
  sendError: string;
  onCall(): void;
  onBack(): void;
}) {
  const { t } = useLanguage();
  const verifying = useSignInAttempt("phone.verifyFailed");
  const [code, setCode] = useState("");
  const [pinShown, setPinShown] = useState(false);
  const [pin, setPin] = useState("");
  const pinRef = useRef<HTMLInputElement>(null);
  const busy = verifying.busy || sendBusy;
  const cooling = cooldownSeconds > 0;
  const error = verifying.error || sendError;

  useEffect(() => {
    if (pinShown) pinRef.current?.focus();
  }, [pinShown]);

  const verify = () =>
    verifying.run(
      () => store.getState().phoneLogin(phone, code, "", sent.sessionInfo, pinShown ? pin : ""),
      (failure) => {
        if (failure instanceof ApiError && failure.code && REGLOCK_CODES.has(failure.code)) setPinShown(true);
      },
    );

  return (
    <form
      class="auth-form"
      onSubmit={(event) => {
        event.preventDefault();
        void verify();
      }}
    >
      <CodeField
        label={t("phone.code", { phone })}
        placeholder={t("phone.codePh")}
        value={code}
        maxLength={8}
        autoFocus={!pinShown}
        onInput={(text) => setCode(text.replace(/\D/g, ""))}
      />
      {pinShown && (
        <>
          <label class="field">
            <span class="field-label">{t("phone.pin")}</span>
            <input
              ref={pinRef}
              class="field-input"
              type="password"
              autocomplete="off"
              value={pin}
              onInput={(event) => setPin(event.currentTarget.value)}
            />
          </label>
          <p class="auth-hint">{t("phone.pinHint")}</p>
        </>
      )}
      <DevCodeNote code={sent.devCode} />
      <button type="submit" class="auth-primary" disabled={busy}>
        {verifying.busy ? t("phone.checking") : t("phone.verify")}
      </button>
      <FormError text={error} />
      <div class="auth-row">
        {voiceSupported && (
          <button type="button" class="auth-link-button" disabled={busy || cooling} onClick={onCall}>
            {cooling ? t("phone.retryWait", { seconds: cooldownSeconds }) : t("phone.resend")}
          </button>
        )}
        <button type="button" class="auth-link-button" disabled={busy} onClick={onBack}>
          {t("phone.change")}
        </button>
      </div>
    </form>
  );
}
