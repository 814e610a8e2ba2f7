import type { Ref } from "preact";

/** A numeric one-time-code input with its label; the caller decides which characters it keeps. */
export function CodeField({
  label,
  placeholder,
  value,
  onInput,
  maxLength,
  required,
  autoFocus,
  inputRef,
}: {
  label: string;
  placeholder: string;
  value: string;
  onInput(value: string): void;
  maxLength?: number;
  required?: boolean;
  autoFocus?: boolean;
  inputRef?: Ref<HTMLInputElement>;
}) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <input
        ref={inputRef}
        class="field-input code-input"
        inputMode="numeric"
        autocomplete="one-time-code"
        placeholder={placeholder}
        value={value}
        maxLength={maxLength}
        required={required}
        autoFocus={autoFocus}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </label>
  );
}
