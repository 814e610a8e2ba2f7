import { describe, expect, it, vi } from "vitest";
import { ApiError } from "./errors";
import { withStepUp } from "./stepUp";

const stepUpRequired = new ApiError("Şifreni onayla", 422, "step_up_required");

describe("step-up retry", () => {
  it("asks once for a proof and repeats the operation once with its token", async () => {
    const operation = vi.fn(async (token?: string) => {
      if (!token) throw stepUpRequired;
      return `done with ${token}`;
    });
    const confirm = vi.fn(async () => "proof-1");
    expect(await withStepUp(operation, confirm)).toBe("done with proof-1");
    expect(operation.mock.calls).toEqual([[undefined], ["proof-1"]]);
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the user declines", async () => undefined, stepUpRequired],
    ["the repeat fails again", async () => "stale", stepUpRequired],
  ])("fails when %s, without a third attempt", async (_, confirm, expected) => {
    const operation = vi.fn(async () => {
      throw stepUpRequired;
    });
    await expect(withStepUp(operation, confirm)).rejects.toBe(expected);
    expect(operation.mock.calls.length).toBeLessThanOrEqual(2);
  });

  it("passes other failures through without asking", async () => {
    const confirm = vi.fn(async () => "proof");
    const failure = new ApiError("Bulunamadı", 404);
    await expect(withStepUp(async () => Promise.reject(failure), confirm)).rejects.toBe(failure);
    expect(confirm).not.toHaveBeenCalled();
  });
});
