import "./lock.css";
import { useLanguage } from "../../i18n/LanguageProvider";
import { pageAppLock } from "../../session/appLock/pageAppLock";
import { PinField } from "./PinField";
import { usePinEntry } from "./usePinEntry";

/** Shown in place of a locked conversation's messages until the PIN is entered. */
export function ChatLockPrompt({ onOpen }: { onOpen(): void }) {
  const { t } = useLanguage();
  const entry = usePinEntry(onOpen);
  const lock = pageAppLock();
  // A PIN removed meanwhile leaves nothing to check against: the conversation opens.
  const submit = (event: Event) => {
    event.preventDefault();
    if (!lock.hasPin()) onOpen();
    else void entry.submit();
  };
  return (
    <form class="lock-chat" aria-labelledby="lock-chat-title" onSubmit={submit}>
      <h2 id="lock-chat-title">{t("lock.chat")}</h2>
      <p>{t("lock.unlock")}</p>
      <PinField
        id="lock-chat-pin"
        label={t("lock.pin")}
        value={entry.pin}
        onValue={entry.setPin}
        showLabel={false}
      />
      <p class="lock-refusal" role="alert">
        {entry.refusal}
      </p>
      <button type="submit" class="button" disabled={lock.hasPin() && !entry.ready}>
        {t("lock.unlock")}
      </button>
    </form>
  );
}
