import { useLanguage } from "../../i18n/LanguageProvider";

/** A row of pressed-state chips choosing one value, labelled for screen readers. */
export function Chips<T extends string | number>({
  label,
  options,
  selected,
  onSelect,
}: {
  label: string;
  options: readonly (readonly [T, string])[];
  selected: T;
  onSelect(value: T): void;
}) {
  return (
    <fieldset class="desk-row desk-chips">
      <legend class="desk-hint">{label}</legend>
      {options.map(([value, text]) => (
        <button
          key={String(value)}
          type="button"
          class="desk-chip"
          aria-pressed={selected === value}
          onClick={() => onSelect(value)}
        >
          {text}
        </button>
      ))}
    </fieldset>
  );
}

const RANGES = [
  ["today", "admin.today"],
  ["yesterday", "admin.yesterday"],
  ["7d", "admin.d7"],
  ["30d", "admin.d30"],
] as const;

/** The statistics period chips, shared by the health and product tabs. */
export function RangeChips<T extends string>({
  selected,
  onSelect,
}: {
  selected: T;
  onSelect(value: (typeof RANGES)[number][0]): void;
}) {
  const { t } = useLanguage();
  return (
    <Chips
      label={t("admin.rangeScope")}
      options={RANGES.map(([value, key]) => [value, t(key)] as const)}
      selected={selected as (typeof RANGES)[number][0]}
      onSelect={onSelect}
    />
  );
}
