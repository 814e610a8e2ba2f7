import { useLanguage } from "../i18n/LanguageProvider";

/** The language picker of the sign-in and settings screens. */
export function LangSelect({ class: extraClass }: { class?: string }) {
  const { lang, langs, setLang, t } = useLanguage();
  return (
    <select
      class={extraClass ? `lang-select ${extraClass}` : "lang-select"}
      value={lang}
      aria-label={t("nav.language")}
      onChange={(event) => setLang(event.currentTarget.value)}
    >
      {langs.map((option) => (
        <option key={option.code} value={option.code} lang={option.code}>
          {option.name}
        </option>
      ))}
    </select>
  );
}

export default LangSelect;
