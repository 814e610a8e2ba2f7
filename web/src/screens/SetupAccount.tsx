import "./auth/form.css";
import "./SetupAccount.css";
import { useRef, useState } from "preact/hooks";
import { serviceApi } from "../api/catalogue";
import { errorText } from "../i18n/errorTexts";
import { useLanguage } from "../i18n/LanguageProvider";
import { type Session, type SessionUser, storeSession } from "../session/sessionRecord";
import type { SessionStore } from "../session/sessionStore";
import { useModalDialog } from "../ui/useModalDialog";
import { CodeField } from "./auth/CodeField";
import { EmailCodeField } from "./auth/EmailCodeField";
import { DevCodeNote, FormError } from "./auth/FormNotes";
import { PasswordField } from "./auth/PasswordField";
import { useEmailCodeRequest } from "./auth/useEmailCodeRequest";

const DEFAULT_DISPLAY_NAME = "Zelk";

// "Later" lasts until the next start, even if the overlay is mounted again meanwhile.
let postponedThisPageLife = false;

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
  const emailCode = useEmailCodeRequest("setup.mailHint", "setup.mailFailed");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const dialogRef = useRef<HTMLDivElement>(null);
  const hidden = postponed && !expired;
  const postpone = () => {
    postponedThisPageLife = true;
    setPostponed(true);
  };
  useModalDialog(dialogRef, { active: !hidden, onEscape: expired ? undefined : postpone });

  if (hidden) return null;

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
      setError(errorText(failure, t, "setup.saveFailed"));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div ref={dialogRef} class="setup-overlay" role="dialog" aria-modal="true" aria-labelledby="setup-title">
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
          buttonText={
            emailCode.busy ? t("phone.sending") : t(expired ? "setup.resendCode" : "setup.sendCode")
          }
          buttonDisabled={emailCode.busy || !email.trim()}
          onSendCode={() => void emailCode.request(email)}
        />
        <DevCodeNote code={emailCode.note.devCode} />
        {emailCode.note.text && <p class="auth-hint auth-note">{emailCode.note.text}</p>}
        <CodeField
          label={t("setup.code")}
          placeholder={t("user.emailCodePh")}
          value={code}
          onInput={setCode}
        />
        <FormError text={error} />
        <div class="setup-actions">
          {!expired && (
            <button type="button" class="auth-link-button" onClick={postpone}>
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
