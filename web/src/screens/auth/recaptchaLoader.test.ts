import { afterEach, describe, expect, it, vi } from "vitest";

type Loader = typeof import("./recaptchaLoader");

/** A window that records the scripts it is given, without loading anything. */
function fakeWindow() {
  const scripts: { src: string; async: boolean; onerror?: () => void; remove(): void }[] = [];
  const win = {
    document: {
      createElement: () => {
        const script = { src: "", async: false, onerror: undefined, remove: vi.fn() };
        return script;
      },
      head: { appendChild: (script: (typeof scripts)[number]) => scripts.push(script) },
    },
  } as unknown as Window & Record<string, unknown>;
  const callbackOf = (script: (typeof scripts)[number]) =>
    new URL(script.src).searchParams.get("onload") ?? "";
  return { win, scripts, callbackOf };
}

async function freshLoader(): Promise<Loader> {
  vi.resetModules();
  return import("./recaptchaLoader");
}

afterEach(() => {
  vi.useRealTimers();
});

describe("loading the reCAPTCHA script", () => {
  it("adds one explicit-render script per page life and resolves through its callback", async () => {
    const { loadRecaptcha } = await freshLoader();
    const { win, scripts, callbackOf } = fakeWindow();
    const first = loadRecaptcha(win);
    const second = loadRecaptcha(win);
    expect(scripts).toHaveLength(1);
    const url = new URL(scripts[0]?.src ?? "");
    expect(`${url.origin}${url.pathname}`).toBe("https://www.google.com/recaptcha/api.js");
    expect(url.searchParams.get("render")).toBe("explicit");
    expect(callbackOf(scripts[0]!)).toMatch(/^zelkRecaptchaReady\d+$/);
    expect(scripts[0]?.async).toBe(true);

    const recaptcha = { render: vi.fn(), reset: vi.fn() };
    win.grecaptcha = recaptcha;
    (win[callbackOf(scripts[0]!)] as () => void)();
    expect(await first).toBe(recaptcha);
    expect(await second).toBe(recaptcha);
    expect(await loadRecaptcha(win)).toBe(recaptcha);
    expect(scripts).toHaveLength(1);
  });

  it.each([
    ["recaptcha_load_failed", (script: { onerror?: () => void }) => script.onerror?.()],
    ["recaptcha_unavailable", (_script: unknown, callback: () => void) => callback()],
    ["recaptcha_timeout", () => vi.advanceTimersByTime(15_000)],
  ])("fails with %s and loads again on the next try", async (reason, fail) => {
    vi.useFakeTimers();
    const { loadRecaptcha } = await freshLoader();
    const { win, scripts, callbackOf } = fakeWindow();
    const attempt = loadRecaptcha(win);
    const script = scripts[0]!;
    fail(script, win[callbackOf(script)] as () => void);
    await expect(attempt).rejects.toThrow(reason);
    expect(script.remove).toHaveBeenCalled();
    void loadRecaptcha(win).catch(() => {});
    expect(scripts).toHaveLength(2);
    expect(callbackOf(scripts[1]!)).not.toBe(callbackOf(script));
  });
});
