import { useEffect, useRef, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { loadRecaptcha } from "./recaptchaLoader";

export type RecaptchaState = "loading" | "ready" | "verified" | "expired" | "failed";

const NORMAL_WIDTH_PX = 304;

const currentTheme = (): "dark" | "light" =>
  document.documentElement.getAttribute("data-theme") === "classic" ? "dark" : "light";

/** The reCAPTCHA check; reports its token (empty when there is none) and rebuilds when its look changes. */
export function RecaptchaWidget({ siteKey, onToken }: { siteKey: string; onToken(token: string): void }) {
  const { t } = useLanguage();
  const frameRef = useRef<HTMLDivElement>(null);
  const widgetRef = useRef<HTMLDivElement>(null);
  const onTokenRef = useRef(onToken);
  onTokenRef.current = onToken;
  const [state, setState] = useState<RecaptchaState>("loading");
  const [size, setSize] = useState<"normal" | "compact">("normal");
  const [theme, setTheme] = useState(currentTheme);
  const [build, setBuild] = useState(0);

  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return;
    const measure = () => setSize(frame.clientWidth >= NORMAL_WIDTH_PX ? "normal" : "compact");
    measure();
    const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : undefined;
    resizes?.observe(frame);
    const themes = new MutationObserver(() => setTheme(currentTheme()));
    themes.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => {
      resizes?.disconnect();
      themes.disconnect();
    };
  }, []);

  useEffect(() => {
    const host = widgetRef.current;
    if (!host) return;
    let live = true;
    let widgetId: number | undefined;
    let reset: ((id?: number) => void) | undefined;
    onTokenRef.current("");
    setState("loading");
    loadRecaptcha().then(
      (recaptcha) => {
        if (!live) return;
        // A widget cannot be rendered twice into one element: each build gets a fresh one.
        const element = document.createElement("div");
        host.replaceChildren(element);
        const report = (token: string, next: RecaptchaState) => {
          if (!live) return;
          onTokenRef.current(token);
          setState(next);
        };
        widgetId = recaptcha.render(element, {
          sitekey: siteKey,
          size,
          theme,
          callback: (token) => report(token ?? "", token ? "verified" : "ready"),
          "expired-callback": () => report("", "expired"),
          "error-callback": () => report("", "failed"),
        });
        reset = (id) => recaptcha.reset(id);
        setState("ready");
      },
      () => {
        if (!live) return;
        onTokenRef.current("");
        setState("failed");
      },
    );
    return () => {
      live = false;
      try {
        reset?.(widgetId);
      } catch {
        // The widget may already be gone with its frame.
      }
      host.replaceChildren();
    };
  }, [siteKey, size, theme, build]);

  const caption = {
    loading: t("phone.captchaLoading"),
    failed: t("phone.captchaFailed"),
    expired: t("phone.captchaExpired"),
    verified: t("phone.captchaContinue"),
    ready: t("phone.captchaHelp"),
  }[state];

  return (
    <section class={`captcha captcha-${state}`} aria-live="polite">
      <header class="captcha-head">
        <span class="captcha-title">{t("phone.captchaTitle")}</span>
        {state === "verified" && <span class="captcha-verified">{t("phone.captchaVerified")}</span>}
      </header>
      <div class="captcha-frame" ref={frameRef}>
        <div class="captcha-widget" ref={widgetRef} />
      </div>
      <p class="captcha-caption">{caption}</p>
      {(state === "failed" || state === "expired") && (
        <button type="button" class="auth-link-button" onClick={() => setBuild((n) => n + 1)}>
          {t("phone.captchaRetry")}
        </button>
      )}
    </section>
  );
}
