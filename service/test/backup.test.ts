import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MAX_BACKUP_BYTES } from "../src/backup";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount, testSession } from "./harness";

let service: RunningService;
let owner: TestAccount;
let stranger: TestAccount;
beforeAll(async () => {
  service = await startTestService();
  owner = await testSession(service, "backupowner");
  stranger = await testSession(service, "backupstranger");
});
afterAll(() => service.close());

function put(body: BodyInit, token: string | null = owner.token) {
  return fetch(`${service.url}/v1/me/backup`, {
    method: "PUT",
    headers: {
      "Content-Type": "application/octet-stream",
      "X-Platform": "linux",
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body,
  });
}

const download = (token: string) =>
  fetch(`${service.url}/v1/me/backup`, { headers: { Authorization: `Bearer ${token}` } });

describe("encrypted backup storage", () => {
  it("keeps one opaque backup per user: stored, replaced, read back byte for byte, deleted", async () => {
    expect((await callService(service, owner.token, "GET", "/v1/me/backup/meta")).body).toEqual({
      backup: { exists: false, updated_at: null },
    });
    expect((await put("WBv1.first")).status).toBe(200);
    const bytes = new Uint8Array([0x57, 0x42, 0x76, 0x31, 0x2e, 0xff, 0x00, 0xc3]);
    expect((await put(bytes)).status).toBe(200);

    const meta = (await callService(service, owner.token, "GET", "/v1/me/backup/meta")).body;
    expect(meta.backup.exists).toBe(true);
    expect(Number.isNaN(Date.parse(meta.backup.updated_at))).toBe(false);
    const reply = await download(owner.token);
    expect(reply.status).toBe(200);
    expect(reply.headers.get("content-type")).toBe("application/octet-stream");
    expect(new Uint8Array(await reply.arrayBuffer())).toEqual(bytes);

    expect((await callService(service, owner.token, "DELETE", "/v1/me/backup")).status).toBe(204);
    const gone = await callService(service, owner.token, "GET", "/v1/me/backup");
    expect(gone.status).toBe(404);
    expect(gone.body.error).toMatchObject({ message: "Sunucuda yedek yok", code: "backup_not_found" });
  });

  it("never shows, replaces or deletes another user's backup", async () => {
    expect((await put("WBv1.owner")).status).toBe(200);
    expect((await callService(service, stranger.token, "GET", "/v1/me/backup/meta")).body.backup.exists).toBe(
      false,
    );
    expect((await download(stranger.token)).status).toBe(404);
    expect((await put("WBv1.stranger", stranger.token)).status).toBe(200);
    await callService(service, stranger.token, "DELETE", "/v1/me/backup");
    expect(await (await download(owner.token)).text()).toBe("WBv1.owner");
  });

  it.each([
    ["no bearer", () => put("WBv1.x", null), 401],
    ["an unknown bearer", () => put("WBv1.x", "not-a-token"), 401],
    ["an empty body", () => put(""), 400],
    ["a body past the limit", () => put(new Uint8Array(MAX_BACKUP_BYTES + 1)), 413],
  ])("refuses an upload with %s in the error shape, keeping the stored one", async (_case, send, status) => {
    expect((await put("WBv1.kept")).status).toBe(200);
    const reply = await send();
    expect(reply.status).toBe(status);
    const body = (await reply.json()) as { error: { message: string; code: string } };
    expect(typeof body.error.message).toBe("string");
    expect(typeof body.error.code).toBe("string");
    expect(await (await download(owner.token)).text()).toBe("WBv1.kept");
  });

  it.each([
    ["GET", "/v1/me/backup/meta"],
    ["GET", "/v1/me/backup"],
    ["DELETE", "/v1/me/backup"],
  ])("refuses %s %s without a session", async (method, path) => {
    const reply = await callService(service, undefined, method, path);
    expect(reply.status).toBe(401);
    expect(reply.body.error.code).toBeTypeOf("string");
  });
});
