import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../../session/sessionStore";
import type { ChatStore } from "./chat/chatStore";
import { SESSION_REFRESH_MS, startShellRuntime } from "./shellRuntime";

const session = { access_token: "t", refresh_token: "r", user: { id: "u" }, device_id: "d" } as Session;

function steps(upkeep: Promise<() => void>) {
  const calls: string[] = [];
  const chat = {
    getState: () => ({
      connect: () => calls.push("connect"),
      disconnect: () => calls.push("disconnect"),
    }),
  } as unknown as ChatStore;
  return {
    calls,
    steps: {
      chat,
      startPrekeyUpkeep: () => {
        calls.push("upkeep");
        return upkeep;
      },
      syncPrivacy: async () => void calls.push("privacy"),
      refreshSession: async () => void calls.push("refresh"),
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("main screen runtime", () => {
  it("connects first, then starts key upkeep and the privacy copy, and refreshes the session every 600 s", async () => {
    const stopUpkeep = vi.fn();
    const { calls, steps: run } = steps(Promise.resolve(stopUpkeep));
    const stop = startShellRuntime(session, run);
    expect(calls).toEqual(["connect", "upkeep", "privacy"]);
    await vi.advanceTimersByTimeAsync(SESSION_REFRESH_MS * 2);
    expect(calls.filter((call) => call === "refresh")).toHaveLength(2);
    stop();
    await vi.advanceTimersByTimeAsync(SESSION_REFRESH_MS * 2);
    expect(calls.filter((call) => call === "refresh")).toHaveLength(2);
    expect(calls.at(-1)).toBe("disconnect");
    expect(stopUpkeep).toHaveBeenCalledOnce();
  });

  it("stops key upkeep that starts only after the screen has gone", async () => {
    let started: (stop: () => void) => void = () => {};
    const { steps: run } = steps(new Promise((resolve) => (started = resolve)));
    const stopUpkeep = vi.fn();
    startShellRuntime(session, run)();
    started(stopUpkeep);
    await vi.advanceTimersByTimeAsync(0);
    expect(stopUpkeep).toHaveBeenCalledOnce();
  });

  it("keeps running when key upkeep or the privacy copy fails", async () => {
    const { calls, steps: run } = steps(Promise.reject(new Error("keys")));
    run.syncPrivacy = async () => Promise.reject(new Error("privacy"));
    const stop = startShellRuntime(session, run);
    await vi.advanceTimersByTimeAsync(SESSION_REFRESH_MS);
    expect(calls).toContain("refresh");
    stop();
  });
});
