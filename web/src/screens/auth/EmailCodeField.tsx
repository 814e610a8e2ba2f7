import { useId } from "preact/hooks";

/** An e-mail input with a button beside it that sends a code to that address. */
export function EmailCodeField({
  label,
  value,
  onInput,
  buttonText,
  buttonDisabled,
  onSendCode,
  placeholder,
  required,
}: {
  label: string;
  value: string;
  onInput(value: string): void;
  buttonText: string;
  buttonDisabled: boolean;
  onSendCode(): void;
  placeholder?: string;
  required?: boolean;
}) {
  const inputId = useId();
  return (
    <div class="field">
      <label class="field-label" for={inputId}>
        {label}
      </label>
      <span class="field-with-button">
        <input
          id={inputId}
          class="field-input"
          type="email"
          autocomplete="email"
          placeholder={placeholder}
          required={required}
          value={value}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
        <button
          type="button"
          class="auth-secondary field-button"
          disabled={buttonDisabled}
          onClick={onSendCode}
        >
          {buttonText}
        </button>
      </span>
    </div>
  );
}
