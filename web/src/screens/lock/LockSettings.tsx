import "./lock.css";
import { useState } from "preact/hooks";
import { errorText } from "../../i18n/errorTexts";
import { useLanguage } from "../../i18n/LanguageProvider";
import { MIN_PIN_DIGITS } from "../../session/appLock/appLock";
import { pageAppLock } from "../../session/appLock/pageAppLock";
import { PinField } from "./PinField";
import { usePinEntry } from "./usePinEntry";

const TIMEOUTS: ReadonlyArray<readonly [ms: number, key: string]> = [
  [0, "lock.timeoutNow"],
  [30_000, "lock.after30s"],
  [60_000, "lock.after1m"],
  [300_000, "lock.after5m"],
];

/** The lock's settings: set a PIN; with one, the delay, hiding locked chats, and turning the lock off. */
export function LockSettings() {
  const { t } = useLanguage();
  const lock = pageAppLock();
  const [hasPin, setHasPin] = useState(lock.hasPin);
  const [note, setNote] = useState("");
  return (
    <section class="security-section" aria-labelledby="lock-settings-title">
      <h2 id="lock-settings-title">{t("lock.title")}</h2>
      {hasPin ? (
        <PinOptions
          onOff={() => {
            setHasPin(false);
            setNote(t("lock.off"));
          }}
        />
      ) : (
        <NewPin
          onSet={() => {
            setHasPin(true);
            setNote(t("lock.on"));
          }}
          onError={setNote}
        />
      )}
      <p class="security-note" role="status">
        {note}
      </p>
    </section>
  );
}

function NewPin({ onSet, onError }: { onSet(): void; onError(text: string): void }) {
  const { t } = useLanguage();
  const [pin, setPin] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = async (event: Event) => {
    event.preventDefault();
    setBusy(true);
    try {
      await pageAppLock().setPin(pin);
      onSet();
    } catch (error) {
      onError(errorText(error, t, "lock.badLength"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form onSubmit={submit}>
      <PinField id="lock-new-pin" label={t("lock.pin")} value={pin} onValue={setPin} />
      <PinField id="lock-new-confirm" label={t("lock.confirm")} value={confirm} onValue={setConfirm} />
      <button type="submit" class="button" disabled={busy || pin.length < MIN_PIN_DIGITS || pin !== confirm}>
        {t("lock.enable")}
      </button>
    </form>
  );
}

function PinOptions({ onOff }: { onOff(): void }) {
  const { t } = useLanguage();
  const lock = pageAppLock();
  const [timeout, setTimeoutMs] = useState(lock.lockTimeout);
  const [hide, setHide] = useState(lock.hideLockedChats);
  const [turningOff, setTurningOff] = useState(false);
  const entry = usePinEntry(() => {
    void lock.clearPin().then(onOff);
  });
  return (
    <>
      <p>
        {t("lock.enable")}: <strong>PIN</strong>
      </p>
      <div class="lock-field">
        <label for="lock-timeout" class="lock-label">
          {t("lock.timeout")}
        </label>
        <select
          id="lock-timeout"
          class="lock-select"
          value={String(timeout)}
          onChange={(event) => {
            const ms = Number(event.currentTarget.value);
            lock.setLockTimeout(ms);
            setTimeoutMs(ms);
          }}
        >
          {!TIMEOUTS.some(([ms]) => ms === timeout) && (
            <option value={String(timeout)}>{timeout / 1000} s</option>
          )}
          {TIMEOUTS.map(([ms, key]) => (
            <option key={ms} value={String(ms)}>
              {t(key)}
            </option>
          ))}
        </select>
      </div>
      <label class="security-check">
        <input
          type="checkbox"
          checked={hide}
          aria-describedby="lock-hide-hint"
          onChange={(event) => {
            lock.setHideLockedChats(event.currentTarget.checked);
            setHide(event.currentTarget.checked);
          }}
        />
        {t("lock.hide")}
      </label>
      <p id="lock-hide-hint" class="security-hint">
        {t("lock.hideHint")}
      </p>
      {turningOff ? (
        <form onSubmit={entry.submit}>
          <PinField id="lock-off-pin" label={t("lock.disableAsk")} value={entry.pin} onValue={entry.setPin} />
          <p class="lock-refusal" role="alert">
            {entry.refusal}
          </p>
          <button type="submit" class="button" disabled={!entry.ready}>
            {t("lock.disable")}
          </button>
        </form>
      ) : (
        <button type="button" class="button" onClick={() => setTurningOff(true)}>
          {t("lock.disable")}
        </button>
      )}
    </>
  );
}
