import { useEffect, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { passkeyErrorText, passkeyLogin, passkeysAvailable } from "../../session/passkeys";
import type { SessionStore } from "../../session/sessionStore";

/** The passkey way in of plain browsers: whether it is offered, and its sign-in with its own error. */
export function usePasskeySignIn(store: SessionStore, wanted: boolean) {
  const { t } = useLanguage();
  const [offered, setOffered] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!wanted) return;
    let live = true;
    void passkeysAvailable().then((available) => live && setOffered(available));
    return () => {
      live = false;
    };
  }, [wanted]);

  const signIn = async () => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      store.getState().applySession(await passkeyLogin());
    } catch (failure) {
      setError(passkeyErrorText(failure, t));
    } finally {
      setBusy(false);
    }
  };

  return { offered: wanted && offered, busy, error, signIn, clearError: () => setError("") };
}
