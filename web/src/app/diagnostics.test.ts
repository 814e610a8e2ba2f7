import { describe, expect, it, vi } from "vitest";
import { createDiagnosticsReporter, type DiagnosticsEnvironment } from "./diagnostics";

function setup(optedIn = true) {
  const target = new EventTarget();
  let now = 1_000_000;
  const signals: AbortSignal[] = [];
  const fetch = vi.fn((_url: RequestInfo | URL, init?: RequestInit) => {
    signals.push(init?.signal as AbortSignal);
    return new Promise<Response>(() => {});
  });
  const env: DiagnosticsEnvironment = {
    target: target as unknown as Window,
    fetch: fetch as unknown as typeof globalThis.fetch,
    now: () => now,
    optedIn: () => optedIn,
    platform: () => "linux",
    url: () => "https://service.example/v1/diagnostics",
  };
  const install = createDiagnosticsReporter(() => env);
  return {
    target,
    fetch,
    signals,
    install,
    advance: (ms: number) => {
      now += ms;
    },
    fire: (type: "error" | "unhandledrejection") => target.dispatchEvent(new Event(type)),
  };
}

describe("diagnostics reports", () => {
  it("sends only platform, version and category with the bearer token", () => {
    const { install, fire, fetch } = setup();
    install("tok-1");
    fire("unhandledrejection");
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("https://service.example/v1/diagnostics");
    expect(init?.method).toBe("POST");
    expect(init?.headers).toEqual({ Authorization: "Bearer tok-1", "Content-Type": "application/json" });
    expect(JSON.parse(init?.body as string)).toEqual({
      platform: "linux",
      version: "1.1.73",
      category: "unhandled_promise",
    });
  });

  it("sends one report per minute, dropping what comes in between, also across re-installs", () => {
    const { install, fire, fetch, advance } = setup();
    const uninstall = install("tok-1");
    fire("error");
    advance(30_000);
    fire("error");
    uninstall();
    install("tok-2");
    advance(29_999);
    fire("unhandledrejection");
    expect(fetch).toHaveBeenCalledTimes(1);
    advance(1);
    fire("unhandledrejection");
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(JSON.parse(fetch.mock.calls[1]![1]?.body as string).category).toBe("unhandled_promise");
  });

  it("sends nothing without the opt-in", () => {
    const { install, fire, fetch } = setup(false);
    install("tok-1");
    fire("error");
    expect(fetch).not.toHaveBeenCalled();
  });

  it("aborts after 5 s, and uninstalling stops listening and aborts what is in flight", () => {
    vi.useFakeTimers();
    try {
      const first = setup();
      first.install("tok-1");
      first.fire("error");
      vi.advanceTimersByTime(4_999);
      expect(first.signals[0]?.aborted).toBe(false);
      vi.advanceTimersByTime(1);
      expect(first.signals[0]?.aborted).toBe(true);

      const second = setup();
      const uninstall = second.install("tok-1");
      second.fire("error");
      uninstall();
      expect(second.signals[0]?.aborted).toBe(true);
      second.advance(120_000);
      second.fire("error");
      expect(second.fetch).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
