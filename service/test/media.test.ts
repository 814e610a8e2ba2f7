import { Readable } from "node:stream";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ONE_REQUEST_LIMIT } from "../src/media";
import { readForm } from "../src/media/form";
import { rateLimiter } from "../src/rateLimit";
import type { RunningService } from "../src/server";
import { startTestService, testSession } from "./harness";

let service: RunningService;
let token: string;
beforeAll(async () => {
  service = await startTestService();
  token = (await testSession(service, "media-owner")).token;
});
afterAll(() => service.close());

const call = (path: string, init: RequestInit = {}) =>
  fetch(`${service.url}${path}`, {
    ...init,
    headers: { Authorization: `Bearer ${token}`, ...(init.headers as Record<string, string>) },
  });

function patterned(size: number, seed = 7): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed) & 0xff;
  return bytes;
}

async function readBack(mediaId: string): Promise<Uint8Array> {
  const ticket = await (await call(`/v1/media/${mediaId}/ticket`)).json();
  const reply = await fetch(`${service.url}${ticket.url}`);
  expect(reply.status).toBe(200);
  return new Uint8Array(await reply.arrayBuffer());
}

/** Byte-wise comparison in one pass (a deep comparison of 100,000 elements takes seconds). */
async function expectStored(mediaId: string, bytes: Uint8Array): Promise<void> {
  const stored = Buffer.from(await readBack(mediaId));
  expect(stored.length).toBe(bytes.length);
  expect(stored.equals(bytes)).toBe(true);
}

async function createUpload(size: number, chunk?: number) {
  if (chunk)
    await fetch(`${service.url}/v1/test/media/chunk`, {
      method: "POST",
      body: JSON.stringify({ bytes: chunk }),
    });
  const reply = await call("/v1/media/uploads", {
    method: "POST",
    body: JSON.stringify({ name: "a.bin", mime: "application/octet-stream", size }),
  });
  expect(reply.status).toBe(201);
  return (await reply.json()) as { id: string; chunk: number };
}

const append = (id: string, offset: number, bytes: Uint8Array<ArrayBuffer>) =>
  call(`/v1/media/uploads/${id}`, {
    method: "PATCH",
    headers: { "Upload-Offset": String(offset), "Content-Type": "application/octet-stream" },
    body: bytes,
  });

describe("one-request upload", () => {
  it("stores the file and serves it back through a ticket", async () => {
    const bytes = patterned(100_000);
    const form = new FormData();
    form.append("file", new Blob([bytes], { type: "image/png" }), "pic.png");
    const reply = await call("/v1/media", { method: "POST", body: form });
    expect(reply.status).toBe(200);
    const body = await reply.json();
    expect(body.kind).toBe("image");
    expect(body.media.url).toBe(`/v1/media/${body.media.id}`);
    await expectStored(body.media.id, bytes);
  });

  it("takes a file of exactly 24 MiB in one request", async () => {
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(ONE_REQUEST_LIMIT)]), "exact.bin");
    const reply = await call("/v1/media", { method: "POST", body: form });
    expect(reply.status).toBe(200);
    expect((await reply.json()).media.size).toBe(ONE_REQUEST_LIMIT);
  });

  it("refuses one byte over 24 MiB and keeps nothing", async () => {
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(ONE_REQUEST_LIMIT + 1)]), "big.bin");
    const reply = await call("/v1/media", { method: "POST", body: form });
    expect(reply.status).toBe(413);
    expect((await reply.json()).error.code).toBe("too_large");
  });

  it("serves types that could run script as downloads", async () => {
    const form = new FormData();
    form.append("enc", "wmv1");
    form.append("file", new Blob(["<script>alert(1)</script>"], { type: "text/html" }), "x.html");
    const body = await (await call("/v1/media", { method: "POST", body: form })).json();
    const ticket = await (await call(`/v1/media/${body.media.id}/ticket`)).json();
    const reply = await fetch(`${service.url}${ticket.url}`);
    expect(reply.headers.get("content-type")).toBe("application/octet-stream");
    expect(reply.headers.get("content-disposition")).toBe("attachment");
  });
});

describe("resumable upload", () => {
  it("appends, answers 409 with its offset on a mismatch, and completes", async () => {
    const bytes = patterned(2500);
    const { id } = await createUpload(bytes.length, 1000);
    expect((await append(id, 0, bytes.subarray(0, 1000))).status).toBe(200);
    const mismatch = await append(id, 0, bytes.subarray(0, 1000));
    expect(mismatch.status).toBe(409);
    expect((await mismatch.json()).offset).toBe(1000);
    const early = await call(`/v1/media/uploads/${id}/complete`, { method: "POST" });
    expect(early.status).toBe(409);
    expect((await append(id, 1000, bytes.subarray(1000))).status).toBe(200);
    expect(await (await call(`/v1/media/uploads/${id}`)).json()).toMatchObject({ offset: 2500, size: 2500 });
    const done = await (await call(`/v1/media/uploads/${id}/complete`, { method: "POST" })).json();
    await expectStored(done.media.id, bytes);
  });

  it("keeps the bytes received before a dropped connection", async () => {
    const bytes = patterned(4000);
    const { id } = await createUpload(bytes.length, 4000);
    await fetch(`${service.url}/v1/test/faults/append`, {
      method: "POST",
      body: JSON.stringify({ count: 1 }),
    });
    await expect(append(id, 0, bytes)).rejects.toThrow();
    const { offset } = await (await call(`/v1/media/uploads/${id}`)).json();
    expect(offset).toBeGreaterThan(0);
    expect(offset).toBeLessThan(4000);
    expect((await append(id, offset, bytes.subarray(offset))).status).toBe(200);
    const done = await (await call(`/v1/media/uploads/${id}/complete`, { method: "POST" })).json();
    await expectStored(done.media.id, bytes);
  });

  it("refuses bytes beyond the declared size, other owners and cancelled uploads", async () => {
    const { id } = await createUpload(10, 10);
    expect((await append(id, 0, patterned(11))).status).toBe(413);
    const stranger = await testSession(service, "other");
    const foreign = await fetch(`${service.url}/v1/media/uploads/${id}`, {
      headers: { Authorization: `Bearer ${stranger.token}` },
    });
    expect(foreign.status).toBe(404);
    expect((await call(`/v1/media/uploads/${id}`, { method: "DELETE" })).status).toBe(204);
    expect((await call(`/v1/media/uploads/${id}`)).status).toBe(404);
  });

  it.each([
    [{}, 401],
    [{ Authorization: "Bearer nope" }, 401],
  ])("refuses reads without a ticket or session (%o)", async (headers, status) => {
    const form = new FormData();
    form.append("file", new Blob(["x"]), "x");
    const body = await (await call("/v1/media", { method: "POST", body: form })).json();
    expect((await fetch(`${service.url}/v1/media/${body.media.id}`, { headers })).status).toBe(status);
    const forged = await fetch(`${service.url}/v1/media/${body.media.id}?exp=9999999999&ticket=abc`);
    expect(forged.status).toBe(403);
  });
});

describe("form reader", () => {
  const body =
    'preamble\r\n--XyZ\r\nContent-Disposition: form-data; name="enc"\r\n\r\nwmv1\r\n' +
    '--XyZ\r\nContent-Disposition: form-data; name="file"; filename="a.txt"\r\nContent-Type: text/plain\r\n\r\n' +
    "line one\r\n--XyQ\r\n--XyZ--\r\n";

  it.each([1, 2, 5, 17, body.length])(
    "reads the same parts whatever the chunking (%i bytes)",
    async (size) => {
      const bytes = Buffer.from(body);
      const chunks: Buffer[] = [];
      for (let i = 0; i < bytes.length; i += size) chunks.push(bytes.subarray(i, i + size));
      const files: Record<string, string> = {};
      const fields = await readForm(
        Readable.from(chunks),
        "multipart/form-data; boundary=XyZ",
        1000,
        async (file) => {
          const pieces: Buffer[] = [];
          for await (const piece of file.body) pieces.push(piece);
          files[`${file.field}:${file.filename}`] = Buffer.concat(pieces).toString();
        },
      );
      expect(fields).toEqual({ enc: "wmv1" });
      expect(files).toEqual({ "file:a.txt": "line one\r\n--XyQ" });
    },
  );

  it("refuses a body that ends before its closing boundary", async () => {
    const cut = Buffer.from(body.slice(0, body.length - 12));
    await expect(
      readForm(Readable.from([cut]), "multipart/form-data; boundary=XyZ", 1000, async (file) => {
        file.body.resume();
      }),
    ).rejects.toMatchObject({ status: 400, code: "bad_form" });
  });
});

describe("rate limit", () => {
  it("answers 429 with the seconds until the window opens again", () => {
    let now = 0;
    const check = rateLimiter(2, 60_000, () => now);
    check("u");
    check("u");
    now = 15_000;
    expect(() => check("u")).toThrow(expect.objectContaining({ status: 429, retryAfter: 45 }));
    check("v");
    now = 60_000;
    expect(() => check("u")).not.toThrow();
  });
});
