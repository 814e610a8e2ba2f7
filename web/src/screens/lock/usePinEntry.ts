import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { MIN_PIN_DIGITS } from "../../session/appLock/appLock";
import { pageAppLock } from "../../session/appLock/pageAppLock";

/**
 * One PIN entry checked against the lock: the digits typed, the refusal text (with the wait still to run)
 * and whether a check is under way.
 */
export function usePinEntry(onAccepted: () => void) {
  const { t } = useLanguage();
  const [pin, setPin] = useState("");
  const [refusal, setRefusal] = useState("");
  const [checking, setChecking] = useState(false);
  const lock = pageAppLock();

  const submit = async (event?: Event) => {
    event?.preventDefault();
    if (checking || pin.length < MIN_PIN_DIGITS) return;
    setChecking(true);
    const now = Date.now();
    const accepted = await lock.verifyPin(pin, now).catch(() => false);
    setChecking(false);
    setPin("");
    if (accepted) {
      setRefusal("");
      onAccepted();
      return;
    }
    const seconds = lock.lockoutSeconds(Date.now());
    setRefusal(seconds > 0 ? `${t("lock.wrong")} ${t("lock.waitNote", { seconds })}` : t("lock.wrong"));
  };

  return { pin, setPin, refusal, checking, submit, ready: pin.length >= MIN_PIN_DIGITS && !checking };
}
