import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { SessionStore } from "../../session/sessionStore";
import { CodeField } from "./CodeField";
import { EmailCodeField } from "./EmailCodeField";
import { FormError } from "./FormNotes";
import { PasswordField } from "./PasswordField";
import { UsernameField } from "./UsernameField";
import type { CredentialFields } from "./useCredentialFields";
import { useEmailCodeRequest } from "./useEmailCodeRequest";
import { useSignInAttempt } from "./useSignInAttempt";

/** A new account: user name, password, display name and an e-mail proven by its code. */
export function RegisterStep({ store, credentials }: { store: SessionStore; credentials: CredentialFields }) {
  const { t } = useLanguage();
  const attempt = useSignInAttempt("user.registerFailed");
  const emailCode = useEmailCodeRequest("user.codeSent", "user.codeFailed");
  const [displayName, setDisplayName] = useState("");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const { username, password } = credentials;

  const submit = () =>
    attempt.run(() => store.getState().register(username, password, displayName || username, email, code));

  const note = emailCode.note.devCode
    ? t("user.codeSentDev", { code: emailCode.note.devCode })
    : emailCode.note.text;

  return (
    <form
      class="auth-form"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <UsernameField label={t("user.user")} value={username} onInput={credentials.setUsername} />
      <PasswordField
        label={t("user.pass")}
        value={password}
        onInput={credentials.setPassword}
        autocomplete="new-password"
      />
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
        buttonDisabled={emailCode.busy || attempt.busy || !email.trim()}
        onSendCode={() => void emailCode.request(email)}
      />
      {note && <p class="auth-hint auth-note">{note}</p>}
      <CodeField
        label={t("user.emailCode")}
        placeholder={t("user.emailCodePh")}
        required
        value={code}
        onInput={setCode}
      />
      <p class="auth-hint">{t("user.regHint")}</p>
      <button type="submit" class="auth-primary" disabled={attempt.busy}>
        {attempt.busy ? t("user.busy") : t("user.submit")}
      </button>
      <FormError text={attempt.error} />
    </form>
  );
}
