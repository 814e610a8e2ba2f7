import { useRef, useState } from "preact/hooks";
import { ApiError } from "../../api/errors";
import { errorText } from "../../i18n/errorTexts";
import { useLanguage } from "../../i18n/LanguageProvider";
import {
  isValidPassword,
  isValidRecoveryCode,
  normaliseRecoveryCode,
  resetPassword,
  sendRecoveryCode,
} from "../../session/passwordSignIn";
import { DevCodeNote } from "./FormNotes";
import { PasswordField } from "./PasswordField";
import { useCooldown } from "./useCooldown";

type Step = "send" | "reset" | "done";

const REQUEST_TIMEOUT_MS = 20_000;
const RESEND_WAIT_SECONDS = 60;
const LONGEST_WAIT_SECONDS = 86_400;

/** Password recovery: a code by e-mail, then a new password that also signs out every session. */
export function RecoveryForm({ onBack }: { onBack(): void }) {
  const { t } = useLanguage();
  const [step, setStep] = useState<Step>("send");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [message, setMessage] = useState("");
  const [uncertain, setUncertain] = useState(false);
  const [hint, setHint] = useState("");
  const [devCode, setDevCode] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const cooldown = useCooldown();
  const cooling = cooldown.secondsLeft > 0;

  /** Runs one request with its time-out; an aborted request shows the uncertain text, not an error. */
  const run = async <R extends { ok?: boolean }>(
    request: (signal: AbortSignal) => Promise<R>,
    uncertainKey: string,
  ): Promise<R | null> => {
    running.current = true;
    setBusy(true);
    setMessage("");
    setUncertain(false);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
    try {
      const reply = await request(controller.signal);
      if (reply?.ok !== true) throw new Error("");
      return reply;
    } catch (error) {
      if (controller.signal.aborted) {
        setUncertain(true);
        setMessage(t(uncertainKey));
      } else setMessage(errorText(error, t, "recovery.failed"));
      if (error instanceof ApiError && error.retryAfter > 0)
        cooldown.start(Math.min(error.retryAfter, LONGEST_WAIT_SECONDS));
      return null;
    } finally {
      clearTimeout(timer);
      setBusy(false);
      running.current = false;
    }
  };

  const clearFields = () => {
    setCode("");
    setPassword("");
    setConfirm("");
  };

  const submit = async () => {
    if (running.current || step === "done") return;
    if (step === "send") {
      if (cooling) return;
      const address = email.trim().toLowerCase();
      const reply = await run((signal) => sendRecoveryCode(address, signal), "recovery.sendUncertain");
      if (!reply) return;
      setDevCode(reply.dev_code ?? "");
      setEmail(address);
      setCode("");
      cooldown.start(RESEND_WAIT_SECONDS);
      setHint(t("recovery.sent"));
      setStep("reset");
      return;
    }
    setUncertain(false);
    if (!isValidRecoveryCode(code)) return setMessage(t("recovery.invalidCode"));
    if (!isValidPassword(password)) return setMessage(t("recovery.invalidPassword"));
    if (password !== confirm) return setMessage(t("recovery.mismatch"));
    const normalised = normaliseRecoveryCode(code);
    if (!(await run((signal) => resetPassword(email, normalised, password, signal), "recovery.uncertain")))
      return;
    clearFields();
    setDevCode("");
    setStep("done");
  };

  const restart = () => {
    clearFields();
    setDevCode("");
    setEmail("");
    setMessage("");
    setHint("");
    setStep("send");
  };

  return (
    <form
      class="auth-form recovery-form"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <h2 class="auth-form-title">{t("recovery.title")}</h2>
      {step === "done" ? (
        <p class="auth-success" role="status">
          {t("recovery.done")}
        </p>
      ) : (
        <>
          <label class="field">
            <span class="field-label">{t("user.email")}</span>
            <input
              class="field-input"
              type="email"
              autocomplete="email"
              maxLength={254}
              required
              disabled={step === "reset"}
              value={email}
              onInput={(event) => setEmail(event.currentTarget.value)}
            />
          </label>
          <p class="auth-hint">{step === "send" ? t("recovery.help") : hint}</p>
          {step === "reset" && <DevCodeNote code={devCode} />}
        </>
      )}
      {step === "reset" && (
        <>
          <label class="field">
            <span class="field-label">{t("recovery.code")}</span>
            <input
              class="field-input code-input"
              autocomplete="one-time-code"
              autocapitalize="none"
              spellcheck={false}
              maxLength={64}
              value={code}
              onInput={(event) => setCode(event.currentTarget.value)}
            />
          </label>
          <PasswordField
            label={t("recovery.password")}
            value={password}
            onInput={setPassword}
            autocomplete="new-password"
          />
          <PasswordField
            label={t("recovery.confirm")}
            value={confirm}
            onInput={setConfirm}
            autocomplete="new-password"
          />
        </>
      )}
      {step === "send" && (
        <button type="submit" class="auth-primary" disabled={busy || cooling}>
          {t("recovery.send")}
        </button>
      )}
      {step === "reset" && (
        <button type="submit" class="auth-primary" disabled={busy}>
          {t("recovery.reset")}
        </button>
      )}
      {cooling && step !== "done" && (
        <p class="auth-hint auth-wait">{t("phone.retryWait", { seconds: cooldown.secondsLeft })}</p>
      )}
      {message && (
        <p class={uncertain ? "auth-notice-text" : "auth-error"} role="alert">
          {message}
        </p>
      )}
      <div class="auth-row">
        {step !== "send" && (
          <button type="button" class="auth-link-button" disabled={busy} onClick={restart}>
            {t("recovery.restart")}
          </button>
        )}
        <button type="button" class="auth-link-button" onClick={onBack}>
          {t("recovery.back")}
        </button>
      </div>
    </form>
  );
}
