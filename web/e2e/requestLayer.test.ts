// The request layer and the upload transfers against the real local service (Node's fetch, no mocks).
import { afterEach, beforeAll, describe, expect, inject, it, vi } from "vitest";
import type * as CatalogueModule from "../src/api/catalogue";
import type * as ErrorsModule from "../src/api/errors";
import type * as MediaUploadModule from "../src/api/mediaUpload";
import type * as RequestModule from "../src/api/request";
import type * as ResumableModule from "../src/api/resumableUpload";
import type { ApiSession } from "../src/api/session";

let serviceUrl: string;
let request: typeof RequestModule;
let errors: typeof ErrorsModule;
let catalogue: typeof CatalogueModule;
let mediaUpload: typeof MediaUploadModule;
let resumable: typeof ResumableModule;

beforeAll(async () => {
  serviceUrl = inject("serviceUrl");
  // The service origin is a build setting: set it before the modules read it.
  vi.stubEnv("VITE_SERVICE_ORIGIN", serviceUrl);
  vi.resetModules();
  [request, errors, catalogue, mediaUpload, resumable] = await Promise.all([
    import("../src/api/request"),
    import("../src/api/errors"),
    import("../src/api/catalogue"),
    import("../src/api/mediaUpload"),
    import("../src/api/resumableUpload"),
  ]);
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function control(path: string, body: unknown): Promise<Record<string, unknown>> {
  const reply = await fetch(`${serviceUrl}${path}`, { method: "POST", body: JSON.stringify(body) });
  expect(reply.ok).toBe(true);
  return reply.json();
}

async function signedIn(username: string): Promise<ApiSession> {
  const reply = await control("/v1/test/session", {
    username: `${username}-${crypto.randomUUID().slice(0, 8)}`,
  });
  return {
    access_token: reply.access_token as string,
    refresh_token: reply.refresh_token as string,
    user: reply.user as { id: string },
    device_id: (reply.device as { id: string }).id,
  };
}

const canned = (status: number, body = "", type = "") =>
  `/v1/test/reply?${new URLSearchParams({ status: String(status), body, type })}`;

async function failureOf(promise: Promise<unknown>): Promise<ErrorsModule.ApiError> {
  const outcome = await promise.then(
    () => undefined,
    (error: unknown) => error,
  );
  expect(outcome).toBeInstanceOf(errors.ApiError);
  return outcome as ErrorsModule.ApiError;
}

describe("apiRequest against the service", () => {
  const json = "application/json";
  it.each([
    [
      "an error with a message",
      canned(400, '{"error":{"message":"Kullanıcı adı alınmış","code":"taken"}}', json),
      400,
      "taken",
      "Kullanıcı adı alınmış",
      0,
    ],
    [
      "a 502 with an HTML body",
      canned(502, "<html><body>Bad gateway</body></html>", "text/html"),
      502,
      undefined,
      "Sunucu geçici olarak kullanılamıyor. Tekrar dene.",
      0,
    ],
    [
      "a 500 with an error object but no message",
      canned(500, '{"error":{"code":"internal"}}', json),
      500,
      "internal",
      "Sunucu geçici olarak kullanılamıyor. Tekrar dene.",
      0,
    ],
    ["a 404 without a body", canned(404), 404, undefined, "Not Found", 0],
    [
      "a 429 with a wait",
      canned(429, '{"error":{"message":"Çok fazla deneme","code":"rate_limited","retry_after":30}}', json),
      429,
      "rate_limited",
      "Çok fazla deneme",
      30,
    ],
    [
      "a 429 without a wait",
      canned(429, '{"error":{"message":"Çok fazla deneme"}}', json),
      429,
      undefined,
      "Çok fazla deneme",
      0,
    ],
  ])("maps %s", async (_, path, status, code, message, retryAfter) => {
    const error = await failureOf(request.apiRequest(path));
    expect({
      status: error.status,
      code: error.code,
      message: error.message,
      retryAfter: error.retryAfter,
    }).toEqual({
      status,
      code,
      message,
      retryAfter,
    });
  });

  it("shows the wait of a 429 after the message", async () => {
    const error = await failureOf(
      request.apiRequest(canned(429, '{"error":{"message":"Çok fazla deneme","retry_after":30}}')),
    );
    expect(errors.friendlyErrorText(error, "x")).toBe("Çok fazla deneme (30 sn)");
  });

  it.each([
    ["tok-1", "tok-1"],
    ["", undefined],
  ])("takes the registration-lock token %j only when it is not empty", async (token, expected) => {
    const body = JSON.stringify({ error: { message: "PIN gerekli", code: "reglock" }, reglock_token: token });
    const error = await failureOf(request.apiRequest(canned(423, body)));
    expect(error.code).toBe("reglock");
    expect(error.reglockToken).toBe(expected);
  });

  it.each([
    ["a 204", canned(204)],
    ["an empty 200", canned(200)],
    ["a non-JSON 200", canned(200, "<html>ok</html>", "text/html")],
    ["a JSON text that is not an object", canned(200, '"ok"', "application/json")],
  ])("reads %s as an empty object", async (_, path) => {
    expect(await request.apiRequest(path, { method: "POST" })).toEqual({});
  });

  it("reports no reply as a network error", async () => {
    const refused = await failureOf(request.apiRequest("http://127.0.0.1:1/v1/me"));
    expect(refused).toMatchObject({ status: 0, code: "network_error", message: errors.NETWORK_ERROR_TEXT });
    const controller = new AbortController();
    controller.abort();
    const aborted = await failureOf(request.apiRequest("/v1/healthz", { signal: controller.signal }));
    expect(aborted).toMatchObject({ status: 0, code: "network_error" });
  });

  it("sends the standard headers, and the token only to the service", async () => {
    const own = await request.apiRequest("/v1/test/echo", {}, "secret-token");
    expect(own).toEqual({
      authorization: "Bearer secret-token",
      platform: "web",
      content_type: "application/json; charset=utf-8",
    });
    // The same service under another name is another origin: an absolute URL there gets no token.
    const elsewhere = serviceUrl.replace("127.0.0.1", "localhost");
    const foreign = await request.apiRequest(`${elsewhere}/v1/test/echo`, {}, "secret-token");
    expect(foreign).toMatchObject({ authorization: null, platform: "web" });
  });
});

describe("catalogue session boundary", () => {
  it("sends nothing once another tab stored another account, and the fresh token of the same account", async () => {
    const alice = await signedIn("alice");
    const bob = await signedIn("bob");
    const spy = vi.spyOn(globalThis, "fetch");
    let stored: ApiSession = bob;
    const api = catalogue.serviceApi(alice, { loadStoredSession: () => stored });
    await expect(api.devices()).rejects.toMatchObject({
      name: "SessionRequestBoundaryError",
      code: "session_changed",
    });
    stored = undefined as unknown as ApiSession;
    await expect(api.devices()).rejects.toMatchObject({ code: "session_missing" });
    expect(spy).not.toHaveBeenCalled();

    stored = { ...alice, access_token: "refreshed-elsewhere" };
    await api.devices().catch(() => undefined);
    const [, init] = spy.mock.calls[0] ?? [];
    const headers = new Headers((init as RequestInit).headers);
    expect(headers.get("Authorization")).toBe("Bearer refreshed-elsewhere");
  });
});

describe("media uploads", () => {
  function patterned(size: number): Blob {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 131 + (i >> 16)) & 0xff;
    return new Blob([bytes], { type: "application/octet-stream" });
  }

  async function readBack(session: ApiSession, mediaUrl: string): Promise<Uint8Array> {
    const ticket = await request.apiRequest<{ url: string }>(`${mediaUrl}/ticket`, {}, session.access_token);
    const reply = await fetch(new URL(ticket.url, serviceUrl));
    expect(reply.status).toBe(200);
    return new Uint8Array(await reply.arrayBuffer());
  }

  async function sameBytes(a: Blob, b: Uint8Array) {
    const expected = new Uint8Array(await a.arrayBuffer());
    expect(b.length).toBe(expected.length);
    expect(Buffer.compare(Buffer.from(b), Buffer.from(expected))).toBe(0);
  }

  function sentPaths(spy: { mock: { calls: unknown[][] } }): string[] {
    return spy.mock.calls.map(
      ([url, init]) => `${(init as RequestInit).method} ${new URL(String(url)).pathname}`,
    );
  }

  it.each([
    [25_165_824, ["POST /v1/media"]],
    [25_165_825, ["POST /v1/media/uploads", "PATCH", "PATCH", "PATCH", "PATCH", "POST", "complete"]],
  ])("sends %i bytes the right way and reads them back identical", async (size, expected) => {
    await control("/v1/test/media/chunk", { bytes: null });
    const session = await signedIn("uploader");
    const api = catalogue.serviceApi(session, { loadStoredSession: () => session });
    const file = patterned(size);
    const spy = vi.spyOn(globalThis, "fetch");
    const progress: number[] = [];
    const result = await api.uploadMedia(file, { onProgress: (sent) => progress.push(sent) });
    const sent = sentPaths(spy);
    expect(sent[0]).toBe(expected[0]);
    expect(sent).toHaveLength(expected.length - (expected.includes("complete") ? 1 : 0));
    if (size > mediaUpload.ONE_REQUEST_LIMIT) expect(progress.at(-1)).toBe(size);
    spy.mockRestore();
    await sameBytes(file, await readBack(session, result.media.url));
  });

  it("resumes from the service's offset after dropped connections", async () => {
    await control("/v1/test/media/chunk", { bytes: 1 << 20 });
    const session = await signedIn("resumer");
    const api = catalogue.serviceApi(session, { loadStoredSession: () => session });
    const file = patterned(mediaUpload.ONE_REQUEST_LIMIT + 12_345);
    // Appends 1 and 2 succeed; the third chunk's connection drops halfway, twice.
    await control("/v1/test/faults/append", { after: 2, count: 2, kind: "drop" });
    const spy = vi.spyOn(globalThis, "fetch");
    const result = await api.uploadMedia(file);
    const offsets = spy.mock.calls
      .filter(([, init]) => (init as RequestInit).method === "PATCH")
      .map(([, init]) => Number(new Headers((init as RequestInit).headers).get("Upload-Offset")));
    expect(sentPaths(spy).filter((line) => line.startsWith("GET /v1/media/uploads/")).length).toBe(2);
    // After a drop the next append starts where the service's bytes end, inside the third chunk.
    expect(offsets.slice(0, 3)).toEqual([0, 1 << 20, 2 << 20]);
    expect(offsets[3]).toBeGreaterThan(2 << 20);
    expect(offsets[3]).toBeLessThan(3 << 20);
    spy.mockRestore();
    await control("/v1/test/media/chunk", { bytes: null });
    await sameBytes(file, await readBack(session, result.media.url));
  });

  it("cancels the upload at the service after six failures of one chunk", async () => {
    const session = await signedIn("quitter");
    const transport = mediaUpload.fetchUploadTransport(() => session.access_token);
    let uploadId = "";
    const create = transport.create;
    transport.create = async (body) => {
      const created = await create(body);
      uploadId = created.id;
      await control("/v1/test/faults/append", { count: 6, kind: "error" });
      return created;
    };
    const failure = resumable.resumableUpload(
      patterned(4096),
      "f.bin",
      "application/octet-stream",
      transport,
      {
        backoffMs: 5,
      },
    );
    await expect(failure).rejects.toThrow("Yükleme başarısız");
    const status = await failureOf(
      request.apiRequest(`/v1/media/uploads/${uploadId}`, {}, session.access_token),
    );
    expect(status.status).toBe(404);
  });
});
