import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installLiveSend, liveSend, liveSendWithin } from "./liveSend";

const frame = { v: 1, type: "call.invite", id: "i" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the page's send hook", () => {
  it("forwards while installed, and an older removal does not remove a newer hook", () => {
    expect(liveSend(frame)).toBe(false);
    const removeOld = installLiveSend(() => true);
    expect(liveSend(frame)).toBe(true);
    const removeNew = installLiveSend(() => true);
    removeOld();
    expect(liveSend(frame)).toBe(true);
    removeNew();
    expect(liveSend(frame)).toBe(false);
  });

  it("retries every 180 ms until a send succeeds", async () => {
    let tries = 0;
    const remove = installLiveSend(() => ++tries === 3);
    const result = liveSendWithin(frame, 8000);
    await vi.advanceTimersByTimeAsync(359);
    expect(tries).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(true);
    remove();
  });

  it.each([
    ["the time-out passes", 1000, () => true, 1080],
    ["the frame is no longer wanted", 8000, (elapsed: number) => elapsed < 400, 540],
  ])("gives up when %s", async (_name, timeout, stillWanted, settlesAfter) => {
    const send = vi.fn(() => false);
    const remove = installLiveSend(send);
    const start = Date.now();
    const wanted = () => stillWanted(Date.now() - start);
    const result = await Promise.all([liveSendWithin(frame, timeout, wanted), vi.runAllTimersAsync()]);
    expect(result[0]).toBe(false);
    expect(Date.now() - start).toBe(settlesAfter);
    remove();
  });
});
