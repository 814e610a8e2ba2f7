import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount, testSession } from "./harness";
import { endless, rawExchange, thenStall, trickle } from "./rawHttp";

let service: RunningService;
let alice: TestAccount;
let conversationPath: string;
beforeAll(async () => {
  service = await startTestService();
  alice = await testSession(service, "edge-alice");
  const bob = await testSession(service, "edge-bob");
  const opened = await callService(service, alice.token, "POST", "/v1/conversations/direct", {
    user_id: bob.userId,
  });
  conversationPath = `/v1/conversations/${opened.body.conversation.id}`;
});
afterAll(() => service.close());

const errorShape = { error: { message: expect.any(String), code: expect.any(String), retry_after: 0 } };

describe("path parameters", () => {
  const routes = [
    ["GET", "/v1/keys/{}"],
    ["GET", "/v1/keys/{}/devices"],
    ["DELETE", "/v1/devices/{}"],
    ["POST", "/v1/auth/qr/{}/status"],
    ["POST", "/v1/auth/qr/{}/approve"],
    ["DELETE", "/v1/auth/passkeys/{}"],
    ["GET", "/v1/conversations/{}"],
    ["GET", "/v1/conversations/{}/messages"],
    ["POST", "/v1/conversations/{}/messages"],
    ["GET", "/v1/media/{}"],
    ["GET", "/v1/media/{}/ticket"],
    ["GET", "/v1/media/uploads/{}"],
    ["PATCH", "/v1/media/uploads/{}"],
    ["POST", "/v1/media/uploads/{}/complete"],
    ["DELETE", "/v1/media/uploads/{}"],
    ["GET", "/v1/test/devices/{}/refreshes"],
    ["POST", "/v1/test/devices/{}/rotate-identity"],
  ] as const;
  const broken = ["%ff", "%zz", "%E0%A4%A", "%ED%A0%80", "a%00b"];
  const odd = ["..%2f..%2fetc%2fpasswd", "%2e%2e", "x".repeat(8000)];

  it.each(routes)(
    "%s %s refuses broken escapes and NUL with 400 and never fails on odd ids",
    async (method, route) => {
      for (const param of broken)
        for (const token of [alice.token, undefined]) {
          const reply = await callService(service, token, method, route.replace("{}", param));
          expect([param, reply.status, reply.body]).toEqual([param, 400, errorShape]);
          expect(reply.body.error.code).toBe("bad_path");
        }
      // Traversal and very long ids are only unknown ids.
      for (const param of odd) {
        const reply = await callService(service, alice.token, method, route.replace("{}", param));
        expect(reply.status, param.slice(0, 20)).toBeLessThan(500);
        if (reply.status >= 400) expect(reply.body).toEqual(errorShape);
      }
    },
  );

  it.each(["http://[/x", "http://[::1/v1/keys/a", "http://a%zz/v1/me"])(
    "answers the request target %s with 400",
    async (target) => {
      const reply = await rawExchange(
        service.url,
        `GET ${target} HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n`,
      );
      expect(reply.status).toBe(400);
      expect(reply.json).toEqual(errorShape);
    },
  );
});

/** A request head for `path` with a JSON or other body, declared by length or sent in chunks. */
function head(
  method: string,
  path: string,
  token: string | undefined,
  length: number | "chunked",
  type = "application/json",
) {
  return [
    `${method} ${path} HTTP/1.1`,
    "Host: service",
    `Content-Type: ${type}`,
    ...(token ? [`Authorization: Bearer ${token}`] : []),
    length === "chunked" ? "Transfer-Encoding: chunked" : `Content-Length: ${length}`,
    "",
    "",
  ].join("\r\n");
}

/** `source` framed as chunked transfer coding. */
async function* chunked(source: AsyncIterable<Buffer | string>) {
  for await (const piece of source) yield `${Buffer.byteLength(piece).toString(16)}\r\n${piece}\r\n`;
}

async function* json(bytes: number) {
  const piece = Buffer.alloc(64 * 1024, "a");
  yield '{"display_name":"';
  for (let sent = 0; sent < bytes; sent += piece.length) yield piece;
  yield '"}';
}

describe("request bodies", () => {
  const fiveMiB = 5 * 1024 * 1024;
  const targets = () =>
    [
      ["POST", "/v1/auth/login", undefined],
      ["PATCH", "/v1/me", alice.token],
      ["POST", `${conversationPath}/messages`, alice.token],
    ] as const;

  it.each(["declared", "chunked"] as const)(
    "answers JSON over the limit with 413 in the error shape, then closes (%s length)",
    async (framing) => {
      for (const [method, path, token] of targets()) {
        const body = framing === "chunked" ? chunked(json(fiveMiB)) : json(fiveMiB);
        const length = framing === "chunked" ? "chunked" : fiveMiB + 20;
        const reply = await rawExchange(service.url, head(method, path, token, length), body);
        expect([path, reply.status, reply.json]).toEqual([path, 413, errorShape]);
        expect(reply.headers.connection).toBe("close");
      }
    },
  );

  it("cuts an endless chunked form off at the one-request limit with 413", async () => {
    const form = head("POST", "/v1/media", alice.token, "chunked", "multipart/form-data; boundary=XyZ");
    const reply = await rawExchange(service.url, form, chunked(endless(Buffer.alloc(64 * 1024, "-"))));
    expect(reply.status).toBe(413);
    expect(reply.json.error.code).toBe("too_large");
  });
});

describe("slow clients", () => {
  let strict: RunningService;
  let token: string;
  let upload: string;
  beforeAll(async () => {
    strict = await startTestService({
      timeLimits: { headersMs: 500, bodyIdleMs: 800, requestMs: 2000, minBytesPerSecond: 2000 },
    });
    token = (await testSession(strict, "slow")).token;
    upload = (await callService(strict, token, "POST", "/v1/media/uploads", { size: 100 })).body.id;
  });
  afterAll(() => strict.close());

  const stalled = () =>
    [
      ["a JSON body", head("POST", "/v1/auth/login", undefined, 100), '{"username":'],
      ["a form", head("POST", "/v1/media", token, 100, "multipart/form-data; boundary=XyZ"), "--XyZ\r\n"],
      [
        "an append",
        `${head("PATCH", `/v1/media/uploads/${upload}`, token, 100, "application/octet-stream").slice(0, -2)}Upload-Offset: 0\r\n\r\n`,
        "0123456789",
      ],
    ] as const;

  it("answers a body that stops arriving with 408 in the error shape and closes", async () => {
    for (const [what, request, start] of stalled()) {
      const reply = await rawExchange(strict.url, request, thenStall(start));
      expect([what, reply.status, reply.json]).toEqual([what, 408, errorShape]);
      expect(reply.headers.connection).toBe("close");
    }
  }, 15_000);

  it("answers a body that trickles past the whole-request limit with 408", async () => {
    const reply = await rawExchange(
      strict.url,
      head("POST", "/v1/auth/login", undefined, 1000),
      trickle(100),
    );
    expect(reply.status).toBe(408);
    expect(reply.json).toEqual(errorShape);
  }, 15_000);

  it("lets a steady upload take longer than the whole-request limit when its size needs it", async () => {
    const size = 6000;
    const id = (await callService(strict, token, "POST", "/v1/media/uploads", { size })).body.id;
    const request = `${head("PATCH", `/v1/media/uploads/${id}`, token, size, "application/octet-stream").slice(0, -2)}Upload-Offset: 0\r\nConnection: close\r\n\r\n`;
    async function* steady() {
      for (let sent = 0; sent < size; sent += 200) {
        await new Promise((done) => setTimeout(done, 100));
        yield Buffer.alloc(200, 7);
      }
    }
    const reply = await rawExchange(strict.url, request, steady());
    expect([reply.status, reply.json]).toEqual([200, { offset: size }]);
  }, 15_000);

  it("closes a connection whose headers never end", async () => {
    const reply = await rawExchange(
      strict.url,
      "GET /healthz HTTP/1.1\r\nHost: a\r\n",
      thenStall("X-Slow: 1\r\n"),
    );
    expect(reply.json).toBeUndefined();
    expect([0, 408]).toContain(reply.status);
  });
});
