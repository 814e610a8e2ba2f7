import { useLanguage } from "../../i18n/LanguageProvider";
import { LangSelect } from "../LangSelect";
import { ExternalLink } from "./ExternalLink";

/** iPhone, iPad or iPod browsers that do not run the client as an installed web app. */
function suggestsHomeScreenInstall(): boolean {
  if (typeof navigator === "undefined" || !/iphone|ipad|ipod/i.test(navigator.userAgent)) return false;
  const standalone =
    (navigator as { standalone?: boolean }).standalone === true ||
    (typeof matchMedia === "function" && matchMedia("(display-mode: standalone)").matches);
  return !standalone;
}

export function BrandColumn() {
  const { t } = useLanguage();
  return (
    <aside class="auth-brand">
      <div class="auth-brand-head">
        <img class="auth-logo" src="/icons/icon.svg" alt="" width="56" height="56" />
        <span class="auth-wordmark">Zelk</span>
      </div>
      <div class="auth-brand-copy">
        <h1 class="auth-title">{t("auth.title")}</h1>
        <p class="auth-sub">{t("auth.sub")}</p>
      </div>
      <footer class="auth-brand-foot">
        {suggestsHomeScreenInstall() && <p class="auth-ios">{t("auth.iosInstall")}</p>}
        <div class="auth-brand-links">
          <LangSelect />
          <ExternalLink path="/download">{t("auth.download")}</ExternalLink>
        </div>
      </footer>
    </aside>
  );
}
