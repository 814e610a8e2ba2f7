import { mkdtempSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService, testSession } from "./harness";

let service: RunningService;
let dataDir: string;
afterEach(() => service?.close());

const bytes = Buffer.from("the whole file, in one chunk");

/** A service keeping its data in a folder, and an upload of `bytes` that only needs completing. */
async function uploadedButNotCompleted() {
  dataDir = mkdtempSync(join(tmpdir(), "zelk-media-"));
  service = await startTestService({ dataDir });
  const { token } = await testSession(service, "uploader");
  const created = await callService(service, token, "POST", "/v1/media/uploads", {
    name: "a.bin",
    size: bytes.length,
  });
  const id: string = created.body.id;
  const appended = await fetch(`${service.url}/v1/media/uploads/${id}`, {
    method: "PATCH",
    headers: {
      Authorization: `Bearer ${token}`,
      "Upload-Offset": "0",
      "Content-Type": "application/octet-stream",
    },
    body: bytes,
  });
  expect(appended.status).toBe(200);
  return { token, id };
}

const complete = (token: string, id: string) =>
  callService(service, token, "POST", `/v1/media/uploads/${id}/complete`);

async function storedBytes(token: string, mediaId: string): Promise<Buffer> {
  const ticket = await callService(service, token, "GET", `/v1/media/${mediaId}/ticket`);
  return Buffer.from(await (await fetch(`${service.url}${ticket.body.url}`)).arrayBuffer());
}

describe("completing a resumable upload", { timeout: 20_000 }, () => {
  it("answers two completions held together with one and the same object", async () => {
    const { token, id } = await uploadedButNotCompleted();
    await callService(service, undefined, "POST", "/v1/test/faults/complete", { hold: 2 });
    const replies = await Promise.all([complete(token, id), complete(token, id)]);
    expect(replies.map((reply) => reply.status)).toEqual([200, 200]);
    expect(replies[1]?.body.media.id).toBe(replies[0]?.body.media.id);
    const later = await complete(token, id);
    expect([later.status, later.body.media.id]).toEqual([200, replies[0]?.body.media.id]);
    expect(await storedBytes(token, replies[0]?.body.media.id)).toEqual(bytes);
  });

  it("finishes on the next call after a stop between moving the bytes and recording them", async () => {
    const { token, id } = await uploadedButNotCompleted();
    await callService(service, undefined, "POST", "/v1/test/faults/complete", { crash: 1 });
    expect((await complete(token, id)).status).toBe(503);
    const retried = await complete(token, id);
    expect(retried.status).toBe(200);
    expect(await storedBytes(token, retried.body.media.id)).toEqual(bytes);
  });

  it("finishes at the next start what a crash left moved but unrecorded, and drops bytes no row owns", async () => {
    const { token, id } = await uploadedButNotCompleted();
    await service.close();
    const media = join(dataDir, "media");
    // What a crash right after the move leaves on disk, plus an object whose row was never written.
    renameSync(join(media, "uploads", id), join(media, "objects", id));
    const stray = "00000000-0000-4000-8000-000000000000";
    writeFileSync(join(media, "objects", stray), "orphan");
    service = await startTestService({ dataDir });
    const finished = await complete(token, id);
    expect(finished.status).toBe(200);
    expect(await storedBytes(token, finished.body.media.id)).toEqual(bytes);
    expect(readdirSync(join(media, "objects"))).not.toContain(stray);
  });
});
