export const RECAPTCHA_SCRIPT = "https://www.google.com/recaptcha/api.js";
const LOAD_TIMEOUT_MS = 15_000;

export interface RecaptchaRenderOptions {
  sitekey: string;
  size: "normal" | "compact";
  theme: "dark" | "light";
  callback(token: string): void;
  "expired-callback"(): void;
  "error-callback"(): void;
}

/** The part of the reCAPTCHA object the widget uses. */
export interface Recaptcha {
  render(element: HTMLElement, options: RecaptchaRenderOptions): number;
  reset(widgetId?: number): void;
}

type RecaptchaWindow = Window & { grecaptcha?: Partial<Recaptcha> } & Record<string, unknown>;

let loading: Promise<Recaptcha> | undefined;
let callbackCounter = 0;

const usable = (candidate: Partial<Recaptcha> | undefined): candidate is Recaptcha =>
  typeof candidate?.render === "function";

/**
 * Loads the reCAPTCHA script once per page life; a failed load is forgotten so that a retry loads again.
 * Fails with "recaptcha_timeout", "recaptcha_load_failed" or "recaptcha_unavailable".
 */
export function loadRecaptcha(win: Window = window, timeoutMs = LOAD_TIMEOUT_MS): Promise<Recaptcha> {
  const scope = win as RecaptchaWindow;
  if (usable(scope.grecaptcha)) return Promise.resolve(scope.grecaptcha);
  loading ??= new Promise<Recaptcha>((resolve, reject) => {
    callbackCounter += 1;
    const callbackName = `zelkRecaptchaReady${callbackCounter}`;
    const script = win.document.createElement("script");
    const finish = (error?: string) => {
      clearTimeout(timer);
      delete scope[callbackName];
      if (!error && usable(scope.grecaptcha)) return resolve(scope.grecaptcha);
      script.remove();
      reject(new Error(error ?? "recaptcha_unavailable"));
    };
    const timer = setTimeout(() => finish("recaptcha_timeout"), timeoutMs);
    scope[callbackName] = () => finish();
    script.src = `${RECAPTCHA_SCRIPT}?onload=${callbackName}&render=explicit`;
    script.async = true;
    script.onerror = () => finish("recaptcha_load_failed");
    win.document.head.appendChild(script);
  }).catch((error: unknown) => {
    loading = undefined;
    throw error;
  });
  return loading;
}
