import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";

const EYE =
  "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z";
const EYE_OFF = `${EYE} M4 4l16 16`;

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg
      width="18"
      height="18"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={crossed ? EYE_OFF : EYE} />
    </svg>
  );
}

/** A password input with a show/hide toggle. */
export function PasswordField({
  label,
  value,
  onInput,
  autocomplete,
  placeholder,
}: {
  label: string;
  value: string;
  onInput(value: string): void;
  autocomplete: "current-password" | "new-password";
  placeholder?: string;
}) {
  const { t } = useLanguage();
  const [shown, setShown] = useState(false);
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <span class="field-with-action">
        <input
          class="field-input"
          type={(shown ? "text" : "password") as "text"}
          autocomplete={autocomplete}
          placeholder={placeholder}
          value={value}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
        <button
          type="button"
          class="field-action"
          aria-label={shown ? t("user.hide") : t("user.show")}
          aria-pressed={shown}
          onClick={() => setShown(!shown)}
        >
          <EyeIcon crossed={shown} />
        </button>
      </span>
    </label>
  );
}
