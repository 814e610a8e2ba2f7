import { useEffect } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { SessionStore } from "../../session/sessionStore";
import { LangSelect } from "../LangSelect";
import { UserForm } from "./UserForm";

const noop = () => {};

/** The operators' console sign-in: one card, user name and password only. */
export function OpsSignIn({ store }: { store: SessionStore }) {
  const { t } = useLanguage();
  const gateTitle = t("admin.gateTitle");

  useEffect(() => {
    const previous = document.title;
    document.title = `${gateTitle} · Zelk`;
    return () => {
      document.title = previous;
    };
  }, [gateTitle]);

  useEffect(() => {
    const root = document.documentElement;
    const hadClass = root.classList.contains("ops");
    root.classList.add("ops");
    return () => {
      if (!hadClass) root.classList.remove("ops");
    };
  }, []);

  return (
    <main class="auth auth-ops">
      <section class="auth-card ops-card" aria-labelledby="ops-title">
        <img class="auth-logo" src="/icons/icon.svg" alt="" width="56" height="56" />
        <h1 id="ops-title" class="ops-title">
          <span class="ops-brand">Zelk</span> {gateTitle}
        </h1>
        <p class="auth-sub">{t("admin.gateSub")}</p>
        <UserForm store={store} ops onRecovery={noop} onTab={noop} />
        <footer class="ops-footer">
          <LangSelect />
        </footer>
      </section>
    </main>
  );
}
