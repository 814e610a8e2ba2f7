import { useRef, useState } from "preact/hooks";
import { errorText } from "../../i18n/errorTexts";
import { useLanguage } from "../../i18n/LanguageProvider";

/**
 * One sign-in step's request: guarded against re-entry, busy while it runs, and on failure the text the
 * user reads (the client's own text for a known error code, in the user's language).
 */
export function useSignInAttempt(fallbackKey: string) {
  const { t } = useLanguage();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);

  const run = async (action: () => Promise<unknown>, onFailure?: (failure: unknown) => void) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    try {
      await action();
    } catch (failure) {
      onFailure?.(failure);
      setError(errorText(failure, t, fallbackKey));
    } finally {
      setBusy(false);
      running.current = false;
    }
  };

  return { busy, error, run, clearError: () => setError("") };
}
