import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service.close());

const call = (token: string | undefined, method: string, path: string, body?: unknown) =>
  callService(service, token, method, path, body);

let accounts = 0;
async function newToken(): Promise<string> {
  const { body } = await call(undefined, "POST", "/v1/test/session", { username: `privacy${++accounts}` });
  return body.access_token;
}

describe("privacy settings", () => {
  it("starts with new chats secret and keeps each account's changes apart", async () => {
    const alice = await newToken();
    const bob = await newToken();
    const initial = (await call(alice, "GET", "/v1/me/privacy")).body.privacy;
    expect(initial).toMatchObject({
      default_secret_chats: true,
      last_seen: "everybody",
      read_receipts: true,
    });

    const patched = await call(alice, "PATCH", "/v1/me/privacy", {
      default_secret_chats: false,
      last_seen: "contacts",
      unknown_member: 1,
    });
    expect(patched.body.privacy).toEqual({ ...initial, default_secret_chats: false, last_seen: "contacts" });
    expect((await call(alice, "GET", "/v1/me/privacy")).body.privacy).toEqual(patched.body.privacy);
    expect((await call(bob, "GET", "/v1/me/privacy")).body.privacy.default_secret_chats).toBe(true);
  });

  it.each([
    ["a text for a boolean", { default_secret_chats: "false" }],
    ["an unknown audience", { calls: "friends" }],
    ["an unlisted disappearing time", { default_disappear_sec: 60 }],
    ["a list", [1]],
  ])("refuses %s and changes nothing", async (_name, body) => {
    const token = await newToken();
    const reply = await call(token, "PATCH", "/v1/me/privacy", body);
    expect(reply.status).toBe(400);
    expect(reply.body.error.message).toBe("Geçersiz gizlilik ayarı");
    expect((await call(token, "GET", "/v1/me/privacy")).body.privacy.default_secret_chats).toBe(true);
  });

  it("needs a signed-in caller", async () => {
    expect((await call(undefined, "GET", "/v1/me/privacy")).status).toBe(401);
    expect((await call("nonsense", "PATCH", "/v1/me/privacy", {})).status).toBe(401);
  });
});
