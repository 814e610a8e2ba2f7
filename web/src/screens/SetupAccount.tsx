import "./auth/form.css";
import "./SetupAccount.css";
import { useState } from "preact/hooks";
import { serviceApi } from "../api/catalogue";
import { useLanguage } from "../i18n/LanguageProvider";
import { sendEmailCode } from "../session/passwordSignIn";
import { type Session, type SessionUser, storeSession } from "../session/sessionRecord";
import type { SessionStore } from "../session/sessionStore";
import { EmailCodeField } from "./auth/EmailCodeField";
import { PasswordField } from "./auth/PasswordField";

const DEFAULT_DISPLAY_NAME = "Zelk";

// "Later" lasts until the next start, even if the overlay is mounted again meanwhile.
let postponedThisPageLife = false;

const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message) || fallback;

function formatDeadline(until: string, lang: string): string {
  const date = new Date(until);
  if (Number.isNaN(date.getTime())) return until;
  try {
    return date.toLocaleString(lang, { dateStyle: "medium", timeStyle: "short" });
  } catch {
    return date.toLocaleString();
  }
}

/** Asks a phone-created account for a display name, user name, password and e-mail. */
export function SetupAccount({ session, store }: { session: Session; store: SessionStore }) {
  const { t, lang } = useLanguage();
  const user: SessionUser = session.user;
  const expired = user.credentials_expired === true;
  const [postponed, setPostponed] = useState(postponedThisPageLife);
  const [displayName, setDisplayName] = useState(
    user.display_name && user.display_name !== DEFAULT_DISPLAY_NAME ? user.display_name : "",
  );
  const [username, setUsername] = useState(
    user.username && !user.username.startsWith("p") ? user.username : "",
  );
  const [email, setEmail] = useState(typeof user.email === "string" ? user.email : "");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [codeBusy, setCodeBusy] = useState(false);
  const [codeNote, setCodeNote] = useState<{ dev?: string; text?: string }>({});
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  if (postponed && !expired) return null;

  const requestCode = async () => {
    setCodeBusy(true);
    setCodeNote({});
    try {
      const reply = await sendEmailCode(email.trim());
      setCodeNote(reply.dev_code ? { dev: reply.dev_code } : { text: t("setup.mailHint") });
    } catch (failure) {
      setCodeNote({ text: errorText(failure, "E-posta gönderilemedi") });
    } finally {
      setCodeBusy(false);
    }
  };

  const save = async () => {
    if (saving) return;
    setSaving(true);
    setError("");
    try {
      const reply = await serviceApi(session).setCredentials({
        display_name: displayName,
        username,
        password,
        email: email.trim(),
        email_code: code,
      });
      const updated: Session = { ...session, user: reply.user as SessionUser };
      storeSession(updated);
      store.getState().applySession(updated);
    } catch (failure) {
      setError(errorText(failure, "Kaydedilemedi"));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div class="setup-overlay" role="dialog" aria-modal="true" aria-labelledby="setup-title">
      <form
        class="setup-card"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <h2 id="setup-title" class="setup-title">
          {t(expired ? "setup.titleExpired" : "setup.title")}
        </h2>
        <p class="setup-hint">{t(expired ? "setup.hintExpired" : "setup.hint")}</p>
        {!expired && <p class="setup-seal">{t("setup.seal")}</p>}
        {!expired && typeof user.credentials_until === "string" && user.credentials_until && (
          <p class="setup-until">
            {t("setup.until", { until: formatDeadline(user.credentials_until, lang) })}
          </p>
        )}
        <label class="field">
          <span class="field-label">{t("setup.display")}</span>
          <input
            class="field-input"
            autocomplete="name"
            placeholder={t("setup.displayPh")}
            value={displayName}
            onInput={(event) => setDisplayName(event.currentTarget.value)}
          />
        </label>
        <label class="field">
          <span class="field-label">{t("setup.user")}</span>
          <input
            class="field-input"
            autocomplete="username"
            autocapitalize="none"
            spellcheck={false}
            placeholder={t("setup.userPh")}
            value={username}
            onInput={(event) => setUsername(event.currentTarget.value.toLowerCase())}
          />
        </label>
        <PasswordField
          label={t("setup.pass")}
          placeholder={t("setup.passPh")}
          value={password}
          onInput={setPassword}
          autocomplete="new-password"
        />
        <EmailCodeField
          label={t("setup.email")}
          placeholder="ali@example.com"
          value={email}
          onInput={setEmail}
          buttonText={codeBusy ? t("phone.sending") : t(expired ? "setup.resendCode" : "setup.sendCode")}
          buttonDisabled={codeBusy || !email.trim()}
          onSendCode={() => void requestCode()}
        />
        {codeNote.dev && (
          <p class="auth-dev">
            {t("phone.dev")} <code>{codeNote.dev}</code>
          </p>
        )}
        {codeNote.text && <p class="auth-hint auth-note">{codeNote.text}</p>}
        <label class="field">
          <span class="field-label">{t("setup.code")}</span>
          <input
            class="field-input code-input"
            inputMode="numeric"
            autocomplete="one-time-code"
            placeholder={t("user.emailCodePh")}
            value={code}
            onInput={(event) => setCode(event.currentTarget.value)}
          />
        </label>
        {error && (
          <p class="auth-error" role="alert">
            {error}
          </p>
        )}
        <div class="setup-actions">
          {!expired && (
            <button
              type="button"
              class="auth-link-button"
              onClick={() => {
                postponedThisPageLife = true;
                setPostponed(true);
              }}
            >
              {t("setup.later")}
            </button>
          )}
          <button type="submit" class="auth-primary" disabled={saving}>
            {saving ? t("setup.saving") : t("setup.save")}
          </button>
        </div>
      </form>
    </div>
  );
}
