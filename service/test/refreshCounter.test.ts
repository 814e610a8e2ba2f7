import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { startTestService } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service.close());

const post = (path: string, body: unknown) =>
  fetch(`${service.url}${path}`, { method: "POST", body: JSON.stringify(body) });
const refreshes = async (device: string) =>
  (await (await fetch(`${service.url}/v1/test/devices/${device}/refreshes`)).json()) as { refreshes: number };

describe("refresh counter", () => {
  it("counts the refresh tokens a device spent, not the refused ones", async () => {
    const signedIn = (await (await post("/v1/test/session", { username: "counted" })).json()) as {
      refresh_token: string;
      device: { id: string };
    };
    expect(await refreshes(signedIn.device.id)).toEqual({ refreshes: 0 });
    const first = (await (
      await post("/v1/auth/refresh", { refresh_token: signedIn.refresh_token })
    ).json()) as {
      refresh_token: string;
    };
    await post("/v1/auth/refresh", { refresh_token: first.refresh_token });
    expect((await post("/v1/auth/refresh", { refresh_token: "unknown" })).status).toBe(401);
    expect(await refreshes(signedIn.device.id)).toEqual({ refreshes: 2 });
  });

  it("answers 404 for an unknown device", async () => {
    expect((await fetch(`${service.url}/v1/test/devices/none/refreshes`)).status).toBe(404);
  });
});
