import { describe, expect, it, vi } from "vitest";
import { type AppendOutcome, type ResumableTransport, resumableUpload } from "./resumableUpload";

type AppendStep = AppendOutcome | "network" | "ok";

/** A transport whose appends follow a script; the service's offset advances only on success. */
function scriptedTransport(size: number, chunk: number, script: AppendStep[] = []) {
  let stored = 0;
  const calls: string[] = [];
  const transport: ResumableTransport<string> = {
    create: vi.fn(async () => ({ id: "up-1", chunk })),
    append: vi.fn(async (_id, offset, bytes) => {
      calls.push(`append ${offset}`);
      const step = script.shift();
      if (step === "network") throw new Error("Yükleme başarısız");
      if (step && step !== "ok") return step;
      stored = offset + bytes.size;
      return { offset: stored };
    }),
    status: vi.fn(async () => {
      calls.push("status");
      return { offset: stored };
    }),
    complete: vi.fn(async () => "done"),
    cancel: vi.fn(async () => undefined),
  };
  return { transport, calls, file: new Blob([new Uint8Array(size)]) };
}

describe("resumable upload", () => {
  it("backs off 500 then 1000 ms after two failures of the third chunk, asks the status and finishes", async () => {
    const { transport, calls, file } = scriptedTransport(50, 10, ["ok", "ok", "network", "network"]);
    const sleeps: number[] = [];
    const progress: number[] = [];
    const result = await resumableUpload(file, "f", "application/octet-stream", transport, {
      sleep: async (ms) => void sleeps.push(ms),
      onProgress: (sent) => progress.push(sent),
    });
    expect(result).toBe("done");
    expect(sleeps).toEqual([500, 1000]);
    expect(calls.slice(2, 6)).toEqual(["append 20", "status", "append 20", "status"]);
    expect(progress.at(-1)).toBe(50);
    expect(transport.cancel).not.toHaveBeenCalled();
  });

  it("gives up after six failures of one chunk and cancels at the service", async () => {
    const { transport, file } = scriptedTransport(30, 10, Array(6).fill("network"));
    const sleeps: number[] = [];
    await expect(
      resumableUpload(file, "f", "", transport, { sleep: async (ms) => void sleeps.push(ms) }),
    ).rejects.toThrow("Yükleme başarısız");
    expect(sleeps).toEqual([500, 1000, 2000, 4000, 8000]);
    expect(transport.cancel).toHaveBeenCalledWith("up-1");
  });

  it("moves to the offset of a 409 without counting a failure", async () => {
    const { transport, calls, file } = scriptedTransport(30, 10, [{ conflictOffset: 20 }]);
    const sleep = vi.fn(async () => undefined);
    await resumableUpload(file, "f", "", transport, { sleep });
    expect(calls[1]).toBe("append 20");
    expect(sleep).not.toHaveBeenCalled();
  });

  it.each<[string, AppendStep[]]>([
    ["a 409 naming our own offset", Array(6).fill({ conflictOffset: 0 })],
    ["a success that does not move forward", Array(6).fill({ offset: 0 })],
  ])("does not loop forever on %s", async (_, script) => {
    const { transport, file } = scriptedTransport(30, 10, script);
    await expect(resumableUpload(file, "f", "", transport, { sleep: async () => undefined })).rejects.toThrow(
      "Yükleme başarısız",
    );
    expect(transport.cancel).toHaveBeenCalled();
  });

  it("ends at complete when a 409 names an offset beyond the size", async () => {
    const { transport, file } = scriptedTransport(30, 10, [{ conflictOffset: 999 }]);
    transport.complete = vi.fn(async () => {
      throw new Error("Yükleme tamamlanamadı");
    });
    const progress: number[] = [];
    await expect(
      resumableUpload(file, "f", "", transport, { onProgress: (sent) => progress.push(sent) }),
    ).rejects.toThrow("Yükleme tamamlanamadı");
    expect(progress).toEqual([30]);
    expect(transport.cancel).toHaveBeenCalled();
  });

  it.each([
    [0, 2 ** 31, "Boş dosya yüklenemez"],
    [3 * 2 ** 30, 2 ** 31, "Dosya en fazla 2 GB olabilir"],
    [5 * 2 ** 30, 4.6 * 2 ** 30, "Dosya en fazla 5 GB olabilir"],
  ])("refuses a file of %i bytes under a limit of %i before creating it", async (size, limit, text) => {
    const { transport } = scriptedTransport(0, 10);
    const file = { size, slice: () => new Blob() };
    await expect(resumableUpload(file, "f", "", transport, { uploadLimit: limit })).rejects.toThrow(text);
    expect(transport.create).not.toHaveBeenCalled();
  });

  it("stops with an abort error when the caller aborts, and cancels", async () => {
    const { transport, file } = scriptedTransport(30, 10);
    const controller = new AbortController();
    const error = await resumableUpload(file, "f", "", transport, {
      signal: controller.signal,
      onProgress: () => controller.abort(),
    }).catch((caught: unknown) => caught);
    expect(error).toMatchObject({ name: "AbortError", message: "Yükleme iptal edildi" });
    expect(transport.cancel).toHaveBeenCalled();
  });
});
