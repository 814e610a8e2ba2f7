import { detectPlatform, isDesktopHost } from "../api/platform";
import { resolveServiceUrl } from "../api/serviceUrl";
import { APP_VERSION } from "../config";
import { localStorageIfUsable } from "../slots/platformStorage";

export const DIAGNOSTICS_OPT_IN_KEY = "zelk.diagnostics.opt-in";
const REPORT_INTERVAL_MS = 60_000;
const REPORT_TIMEOUT_MS = 5_000;

export type DiagnosticsCategory = "unhandled_error" | "unhandled_promise";

/** The user allowed error reports; only the exact stored text "true" counts. */
export function diagnosticsOptedIn(): boolean {
  try {
    return localStorageIfUsable()?.getItem(DIAGNOSTICS_OPT_IN_KEY) === "true";
  } catch {
    return false;
  }
}

export function setDiagnosticsOptIn(allowed: boolean): void {
  try {
    localStorageIfUsable()?.setItem(DIAGNOSTICS_OPT_IN_KEY, allowed ? "true" : "false");
  } catch {
    // The switch simply does not stick; reports stay off.
  }
}

export interface DiagnosticsEnvironment {
  target: Pick<Window, "addEventListener" | "removeEventListener">;
  fetch: typeof fetch;
  now: () => number;
  optedIn: () => boolean;
  platform: () => string;
  url: () => string;
}

const browserEnvironment = (): DiagnosticsEnvironment => ({
  target: window,
  fetch: (input, init) => fetch(input, init),
  now: Date.now,
  optedIn: diagnosticsOptedIn,
  platform: () => (isDesktopHost() ? detectPlatform() : "web"),
  url: () => resolveServiceUrl("/v1/diagnostics"),
});

/**
 * Sends at most one report per minute for unhandled errors, carrying only the platform, the version and
 * the category: never a message, stack or anything the user wrote.
 */
export function createDiagnosticsReporter(environment: () => DiagnosticsEnvironment = browserEnvironment) {
  let lastReportAt = Number.NEGATIVE_INFINITY;

  return function install(accessToken: string): () => void {
    const env = environment();
    const inFlight = new Set<AbortController>();

    const report = (category: DiagnosticsCategory) => {
      if (!env.optedIn()) return;
      const now = env.now();
      if (now - lastReportAt < REPORT_INTERVAL_MS) return;
      lastReportAt = now;
      const controller = new AbortController();
      inFlight.add(controller);
      const timer = setTimeout(() => controller.abort(), REPORT_TIMEOUT_MS);
      env
        .fetch(env.url(), {
          method: "POST",
          headers: { Authorization: `Bearer ${accessToken}`, "Content-Type": "application/json" },
          body: JSON.stringify({ platform: env.platform(), version: APP_VERSION, category }),
          signal: controller.signal,
        })
        .catch(() => undefined)
        .finally(() => {
          clearTimeout(timer);
          inFlight.delete(controller);
        });
    };
    const onError = () => report("unhandled_error");
    const onRejection = () => report("unhandled_promise");
    env.target.addEventListener("error", onError);
    env.target.addEventListener("unhandledrejection", onRejection);

    return () => {
      env.target.removeEventListener("error", onError);
      env.target.removeEventListener("unhandledrejection", onRejection);
      for (const controller of inFlight) controller.abort();
      inFlight.clear();
    };
  };
}

/** Reports unhandled errors for the signed-in token while installed; returns the uninstaller. */
export const installDiagnostics = createDiagnosticsReporter();
