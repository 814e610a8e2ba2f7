import { MAX_PIN_DIGITS, pinDigits } from "../../session/appLock/appLock";

/** A masked field that keeps digits only, at most eight, with the numeric keyboard. */
export function PinField({
  id,
  label,
  value,
  onValue,
  showLabel = true,
}: {
  id: string;
  label: string;
  value: string;
  onValue(digits: string): void;
  showLabel?: boolean;
}) {
  return (
    <div class="lock-field">
      <label for={id} class={showLabel ? "lock-label" : "lock-visually-hidden"}>
        {label}
      </label>
      <input
        id={id}
        type="password"
        inputMode="numeric"
        autocomplete="off"
        maxLength={MAX_PIN_DIGITS}
        placeholder={label}
        value={value}
        onInput={(event) => {
          const digits = pinDigits(event.currentTarget.value).slice(0, MAX_PIN_DIGITS);
          event.currentTarget.value = digits;
          onValue(digits);
        }}
      />
    </div>
  );
}
