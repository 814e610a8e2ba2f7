import { fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider, useLanguage } from "../i18n/LanguageProvider";
import { createLanguagePacks } from "../i18n/languagePacks";
import type { LanguageEnvironment } from "../i18n/languageStore";
import type { DictionarySet } from "../i18n/translate";
import { LangSelect } from "./LangSelect";

// The build ships packs for these two; the pack file below turns out to hold only Arabic.
vi.mock("../i18n/packLanguages", () => ({ PACK_LANGUAGES: ["ar", "de"] }));

const builtIn: DictionarySet = {
  base: { en: { "nav.language": "Language", "boot.session": "Signing in…" }, tr: { "nav.language": "Dil" } },
  overlay: {},
};
const packFile = { ...builtIn.base, ar: { "nav.language": "اللغة", "boot.session": "جارٍ تسجيل الدخول…" } };

function environment(): LanguageEnvironment {
  return {
    readStoredLanguage: () => "en",
    storeLanguage: () => {},
    browserLanguages: () => [],
    guessLanguage: async () => undefined,
    packs: createLanguagePacks(builtIn, async () => new Response(JSON.stringify(packFile))),
    applyToDocument: (code) => {
      document.documentElement.lang = code;
      document.documentElement.dir = code === "ar" ? "rtl" : "ltr";
    },
  };
}

function BootText() {
  return <p>{useLanguage().t("boot.session")}</p>;
}

afterEach(() => {
  document.documentElement.removeAttribute("dir");
});

describe("LangSelect", () => {
  it("lists the languages in picker order and switches the screen's language in place", async () => {
    render(
      <LanguageProvider environment={environment()}>
        <LangSelect class="compact" />
        <BootText />
      </LanguageProvider>,
    );
    const select = (await screen.findByLabelText("Language")) as HTMLSelectElement;
    expect(select.className).toBe("lang-select compact");
    const offered = () => [...select.options].map((option) => option.value);
    expect(offered()).toEqual(["tr", "en", "de", "ar"]);
    expect(select.value).toBe("en");

    select.value = "ar";
    fireEvent.change(select);
    await waitFor(() => expect(screen.getByText("جارٍ تسجيل الدخول…")).toBeTruthy());
    expect(document.documentElement.dir).toBe("rtl");
    expect(screen.getByLabelText("اللغة")).toBe(select);
    // German's pack did not arrive, so choosing it could not work.
    expect(offered()).toEqual(["tr", "en", "ar"]);

    select.value = "en";
    fireEvent.change(select);
    await waitFor(() => expect(screen.getByText("Signing in…")).toBeTruthy());
    expect(document.documentElement).toMatchObject({ lang: "en", dir: "ltr" });
  });
});
