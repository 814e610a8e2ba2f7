/** The user name input; every input is lower-cased as typed. */
export function UsernameField({
  label,
  value,
  onInput,
}: {
  label: string;
  value: string;
  onInput(value: string): void;
}) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <input
        class="field-input"
        autocomplete="username"
        autocapitalize="none"
        spellcheck={false}
        required
        value={value}
        onInput={(event) => onInput(event.currentTarget.value.toLowerCase())}
      />
    </label>
  );
}
