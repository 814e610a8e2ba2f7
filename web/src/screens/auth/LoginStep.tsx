import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "../../api/errors";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { SessionStore } from "../../session/sessionStore";
import type { AuthTab } from "./authTabs";
import { CodeField } from "./CodeField";
import { FormError } from "./FormNotes";
import { PasswordField } from "./PasswordField";
import { SignInHelp } from "./SignInHelp";
import { UsernameField } from "./UsernameField";
import type { CredentialFields } from "./useCredentialFields";
import { usePasskeySignIn } from "./usePasskeySignIn";
import { useSignInAttempt } from "./useSignInAttempt";

const TOTP_CODES = new Set(["totp_required", "totp_invalid"]);

/** Log in with user name (or e-mail) and password, a one-time code when the account asks for one. */
export function LoginStep({
  store,
  ops,
  credentials,
  onRecovery,
  onTab,
}: {
  store: SessionStore;
  ops: boolean;
  credentials: CredentialFields;
  onRecovery(): void;
  onTab(tab: AuthTab): void;
}) {
  const { t } = useLanguage();
  const attempt = useSignInAttempt("user.loginFailed");
  const passkey = usePasskeySignIn(store, !ops);
  const [totpShown, setTotpShown] = useState(false);
  const [totp, setTotp] = useState("");
  const totpRef = useRef<HTMLInputElement>(null);
  const busy = attempt.busy || passkey.busy;

  useEffect(() => {
    if (totpShown) totpRef.current?.focus();
  }, [totpShown]);

  const submit = () => {
    if (busy) return;
    passkey.clearError();
    void attempt.run(
      () => store.getState().login(credentials.username, credentials.password, totpShown ? totp : ""),
      (failure) => {
        if (failure instanceof ApiError && failure.code && TOTP_CODES.has(failure.code)) setTotpShown(true);
      },
    );
  };

  const signInWithPasskey = () => {
    if (busy) return;
    attempt.clearError();
    void passkey.signIn();
  };

  const error = attempt.error || passkey.error;

  return (
    <form
      class="auth-form"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <UsernameField
        label={t("user.userOrEmail")}
        value={credentials.username}
        onInput={credentials.setUsername}
      />
      <PasswordField
        label={t("user.pass")}
        value={credentials.password}
        onInput={credentials.setPassword}
        autocomplete="current-password"
      />
      {totpShown && (
        <CodeField
          inputRef={totpRef}
          label={t("user.totp")}
          placeholder={t("user.totpPh")}
          maxLength={6}
          value={totp}
          onInput={(text) => setTotp(text.replace(/\D/g, "").slice(0, 6))}
        />
      )}
      <button type="submit" class="auth-primary" disabled={busy}>
        {attempt.busy ? t("user.busy") : t("user.submit")}
      </button>
      <FormError text={error} />
      {passkey.offered && (
        <button type="button" class="auth-secondary" disabled={busy} onClick={signInWithPasskey}>
          {t("user.passkey")}
        </button>
      )}
      <SignInHelp ops={ops} onRecovery={onRecovery} onTab={onTab} />
    </form>
  );
}
