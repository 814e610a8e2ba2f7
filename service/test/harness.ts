import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type RunningService, startService } from "../src/server";
import { DESKTOP_ORIGIN, type ServiceSettings } from "../src/settings";

/** A service on a free port with in-memory storage and test controls; a tiny web build beside it. */
export async function startTestService(overrides: Partial<ServiceSettings> = {}): Promise<RunningService> {
  const webDist = mkdtempSync(join(tmpdir(), "zelk-web-"));
  writeFileSync(join(webDist, "index.html"), "<!doctype html><title>Zelk</title>");
  mkdirSync(join(webDist, "assets"));
  writeFileSync(join(webDist, "assets", "app.js"), "console.log(1)");
  return startService({
    host: "127.0.0.1",
    port: 0,
    dataDir: undefined,
    webDist,
    allowedOrigins: [DESKTOP_ORIGIN],
    testControls: true,
    ...overrides,
  });
}

export interface TestAccount {
  token: string;
  userId: string;
  deviceId: string;
}

/** A new user with one signed-in device, made through the test controls. */
export async function testSession(
  service: Pick<RunningService, "url">,
  username: string,
): Promise<TestAccount> {
  const reply = await fetch(`${service.url}/v1/test/session`, {
    method: "POST",
    body: JSON.stringify({ username }),
  });
  const body = (await reply.json()) as { access_token: string; user: { id: string }; device: { id: string } };
  return { token: body.access_token, userId: body.user.id, deviceId: body.device.id };
}

/** One JSON call to a test service, as the holder of `token` or anonymously; the reply body parsed when present. */
export async function callService(
  service: Pick<RunningService, "url">,
  token: string | undefined,
  method: string,
  path: string,
  body?: unknown,
) {
  const reply = await fetch(`${service.url}${path}`, {
    method,
    headers: token ? { Authorization: `Bearer ${token}` } : {},
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  // biome-ignore lint/suspicious/noExplicitAny: replies are read loosely in tests
  return { status: reply.status, body: text ? (JSON.parse(text) as any) : undefined };
}
