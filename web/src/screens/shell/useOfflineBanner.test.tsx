import { act, cleanup, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OFFLINE_BANNER_DELAY_MS, useOfflineBanner } from "./useOfflineBanner";

let visibility: DocumentVisibilityState = "visible";

function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

function Probe({ connected }: { connected: boolean }) {
  return <p>{useOfflineBanner(connected) ? "offline" : "quiet"}</p>;
}

const shown = () => screen.getByRole("paragraph").textContent === "offline";

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("offline banner", () => {
  it("shows after 5 s offline and goes at once when the connection opens", async () => {
    const view = render(<Probe connected={false} />);
    await wait(OFFLINE_BANNER_DELAY_MS - 1);
    expect(shown()).toBe(false);
    await wait(1);
    expect(shown()).toBe(true);
    view.rerender(<Probe connected={true} />);
    expect(shown()).toBe(false);
    await wait(OFFLINE_BANNER_DELAY_MS * 2);
    expect(shown()).toBe(false);
  });

  it("hides while the page is hidden and waits 5 s again after every visibility change", async () => {
    render(<Probe connected={false} />);
    await wait(OFFLINE_BANNER_DELAY_MS);
    setVisibility("hidden");
    expect(shown()).toBe(false);
    await wait(OFFLINE_BANNER_DELAY_MS * 2);
    expect(shown()).toBe(false);
    setVisibility("visible");
    await wait(OFFLINE_BANNER_DELAY_MS - 1);
    expect(shown()).toBe(false);
    await wait(1);
    expect(shown()).toBe(true);
  });
});
