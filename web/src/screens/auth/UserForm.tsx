import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "../../api/errors";
import { useLanguage } from "../../i18n/LanguageProvider";
import { passkeyErrorText, passkeyLogin, passkeysAvailable } from "../../session/passkeys";
import { sendEmailCode } from "../../session/passwordSignIn";
import type { SessionStore } from "../../session/sessionStore";
import { useStore } from "../../ui/useStore";
import type { AuthTab } from "./authTabs";
import { EmailCodeField } from "./EmailCodeField";
import { PasswordField } from "./PasswordField";

type Mode = "login" | "register";
const TOTP_CODES = new Set(["totp_required", "totp_invalid"]);

/** User name (or e-mail) and password; registration with an e-mail code outside the operators' console. */
export function UserForm({
  store,
  ops,
  onRecovery,
  onTab,
}: {
  store: SessionStore;
  ops: boolean;
  onRecovery(): void;
  onTab(tab: AuthTab): void;
}) {
  const { t } = useLanguage();
  const storeError = useStore(store, (state) => state.error);
  const [mode, setMode] = useState<Mode>("login");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [displayName, setDisplayName] = useState("");
  const [email, setEmail] = useState("");
  const [emailCode, setEmailCode] = useState("");
  const [emailNote, setEmailNote] = useState("");
  const [emailBusy, setEmailBusy] = useState(false);
  const [totpShown, setTotpShown] = useState(false);
  const [totp, setTotp] = useState("");
  const [busy, setBusy] = useState(false);
  const [attempted, setAttempted] = useState(false);
  const [passkeyOffered, setPasskeyOffered] = useState(false);
  const [passkeyError, setPasskeyError] = useState("");
  const totpRef = useRef<HTMLInputElement>(null);
  const registering = !ops && mode === "register";

  useEffect(() => {
    if (ops) return;
    let live = true;
    void passkeysAvailable().then((available) => live && setPasskeyOffered(available));
    return () => {
      live = false;
    };
  }, [ops]);

  useEffect(() => {
    if (totpShown) totpRef.current?.focus();
  }, [totpShown]);

  const submit = async () => {
    if (busy) return;
    setBusy(true);
    setAttempted(true);
    setPasskeyError("");
    const actions = store.getState();
    try {
      if (registering) {
        await actions.register(username, password, displayName || username, email, emailCode);
      } else {
        await actions.login(username, password, totpShown ? totp : "");
      }
    } catch (error) {
      if (error instanceof ApiError && error.code && TOTP_CODES.has(error.code)) setTotpShown(true);
    } finally {
      setBusy(false);
    }
  };

  const requestEmailCode = async () => {
    setEmailBusy(true);
    setEmailNote("");
    try {
      const reply = await sendEmailCode(email.trim());
      setEmailNote(
        reply.dev_code ? `Kod gönderildi. Geliştirme: ${reply.dev_code}` : "Kodu e-postana gönderdik (5 dk).",
      );
    } catch (error) {
      setEmailNote((error instanceof Error && error.message) || "Kod gönderilemedi");
    } finally {
      setEmailBusy(false);
    }
  };

  const signInWithPasskey = async () => {
    if (busy) return;
    setBusy(true);
    setPasskeyError("");
    try {
      store.getState().applySession(await passkeyLogin());
    } catch (error) {
      setPasskeyError(passkeyErrorText(error));
    } finally {
      setBusy(false);
    }
  };

  const switchMode = (next: Mode) => {
    setMode(next);
    setAttempted(false);
    setPasskeyError("");
  };

  const error = (attempted ? storeError : "") || passkeyError;

  return (
    <form
      class="auth-form"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      {!ops && (
        <div class="segmented">
          {(["login", "register"] as const).map((option) => (
            <button
              key={option}
              type="button"
              class="segment"
              aria-pressed={mode === option}
              onClick={() => switchMode(option)}
            >
              {t(option === "login" ? "user.login" : "user.register")}
            </button>
          ))}
        </div>
      )}
      <label class="field">
        <span class="field-label">{t(registering ? "user.user" : "user.userOrEmail")}</span>
        <input
          class="field-input"
          autocomplete="username"
          autocapitalize="none"
          spellcheck={false}
          required
          value={username}
          onInput={(event) => setUsername(event.currentTarget.value.toLowerCase())}
        />
      </label>
      <PasswordField
        label={t("user.pass")}
        value={password}
        onInput={setPassword}
        autocomplete={registering ? "new-password" : "current-password"}
      />
      {totpShown && !registering && (
        <label class="field">
          <span class="field-label">Doğrulama kodu</span>
          <input
            ref={totpRef}
            class="field-input code-input"
            inputMode="numeric"
            autocomplete="one-time-code"
            placeholder="6 haneli kod"
            maxLength={6}
            value={totp}
            onInput={(event) => setTotp(event.currentTarget.value.replace(/\D/g, "").slice(0, 6))}
          />
        </label>
      )}
      {registering && (
        <>
          <label class="field">
            <span class="field-label">{t("user.display")}</span>
            <input
              class="field-input"
              autocomplete="name"
              value={displayName}
              onInput={(event) => setDisplayName(event.currentTarget.value)}
            />
          </label>
          <EmailCodeField
            label={t("user.email")}
            required
            value={email}
            onInput={setEmail}
            buttonText={t("user.sendCode")}
            buttonDisabled={emailBusy || busy || !email.trim()}
            onSendCode={() => void requestEmailCode()}
          />
          {emailNote && <p class="auth-hint auth-note">{emailNote}</p>}
          <label class="field">
            <span class="field-label">{t("user.emailCode")}</span>
            <input
              class="field-input code-input"
              inputMode="numeric"
              autocomplete="one-time-code"
              placeholder={t("user.emailCodePh")}
              required
              value={emailCode}
              onInput={(event) => setEmailCode(event.currentTarget.value)}
            />
          </label>
          <p class="auth-hint">{t("user.regHint")}</p>
        </>
      )}
      <button type="submit" class="auth-primary" disabled={busy}>
        {busy ? t("user.busy") : t("user.submit")}
      </button>
      {error && (
        <p class="auth-error" role="alert">
          {error}
        </p>
      )}
      {!registering && !ops && (
        <div class="auth-row">
          {passkeyOffered && (
            <button
              type="button"
              class="auth-secondary"
              disabled={busy}
              onClick={() => void signInWithPasskey()}
            >
              Passkey ile gir
            </button>
          )}
          <button type="button" class="auth-link-button" onClick={onRecovery}>
            {t("recovery.title")}
          </button>
        </div>
      )}
      {!registering && (
        <details class="auth-help">
          <summary>{t("user.recoveryTitle")}</summary>
          <p>{t(ops ? "user.adminRecoveryHelp" : "user.recoveryHelp")}</p>
          {!ops && (
            <div class="auth-help-actions">
              <button type="button" class="auth-link-button" onClick={() => onTab("phone")}>
                {t("user.recoveryPhone")}
              </button>
              <button type="button" class="auth-link-button" onClick={() => onTab("qr")}>
                {t("user.recoveryQR")}
              </button>
            </div>
          )}
          <p class="auth-help-privacy">{t("user.recoveryPrivacy")}</p>
        </details>
      )}
    </form>
  );
}
