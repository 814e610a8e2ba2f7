import "./lock.css";
import { useEffect, useRef } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { PinField } from "./PinField";
import { usePinEntry } from "./usePinEntry";

/** The full-screen card that stands in for every signed-in screen while the client is locked. */
export function LockScreen({ onUnlocked }: { onUnlocked(): void }) {
  const { t } = useLanguage();
  const entry = usePinEntry(onUnlocked);
  const formRef = useRef<HTMLFormElement>(null);
  useEffect(() => {
    formRef.current?.querySelector("input")?.focus();
  }, []);
  return (
    <main class="placeholder lock-screen">
      <form
        ref={formRef}
        class="placeholder-card lock-card"
        aria-labelledby="lock-title"
        onSubmit={entry.submit}
      >
        <h1 id="lock-title">Zelk</h1>
        <p>{t("lock.unlock")}</p>
        <PinField
          id="lock-pin"
          label={t("lock.pin")}
          value={entry.pin}
          onValue={entry.setPin}
          showLabel={false}
        />
        <p class="lock-refusal" role="alert">
          {entry.refusal}
        </p>
        <button type="submit" class="button" disabled={!entry.ready}>
          {t("lock.unlock")}
        </button>
      </form>
    </main>
  );
}
