import { cleanup, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CAMERA_FAILED_TEXT, SafetyCodeScanner } from "./SafetyCodeScanner";

function fakeStream() {
  const track = { stop: vi.fn() };
  return { track, stream: Object.assign(new MediaStream(), { getTracks: () => [track] }) };
}

afterEach(cleanup);

describe("SafetyCodeScanner", () => {
  it("hands every code it reads to the parent and lets the camera go when closed", async () => {
    const { track, stream } = fakeStream();
    const frames = [undefined, "zelk://safety?fp=1"];
    const readFrame = vi.fn(async () => frames.shift());
    const onCode = vi.fn();
    const view = render(
      <SafetyCodeScanner
        onCode={onCode}
        onClose={() => {}}
        openCamera={async () => stream}
        readFrame={readFrame}
      />,
    );
    await waitFor(() => expect(onCode).toHaveBeenCalledWith("zelk://safety?fp=1"), { timeout: 2000 });
    view.unmount();
    await waitFor(() => expect(track.stop).toHaveBeenCalled());
  });

  it.each([
    [new Error("Permission denied"), "Permission denied"],
    [new Error(""), CAMERA_FAILED_TEXT],
    ["no camera", CAMERA_FAILED_TEXT],
  ])("shows a camera failure (%s) as %j", async (failure, text) => {
    render(
      <SafetyCodeScanner
        onCode={() => {}}
        onClose={() => {}}
        openCamera={() => Promise.reject(failure)}
        readFrame={vi.fn()}
      />,
    );
    expect((await screen.findByRole("alert")).textContent).toBe(text);
  });
});
