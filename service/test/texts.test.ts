import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount, testSession } from "./harness";

let service: RunningService;
let alice: TestAccount;
let conversationPath: string;
beforeAll(async () => {
  service = await startTestService();
  alice = await testSession(service, "texts-alice");
  const bob = await testSession(service, "texts-bob");
  const opened = await callService(service, alice.token, "POST", "/v1/conversations/direct", {
    user_id: bob.userId,
  });
  conversationPath = `/v1/conversations/${opened.body.conversation.id}`;
});
afterAll(() => service.close());

/** Texts that are not storable, as the bytes a JSON string's content would carry. */
const badTexts = [
  ["invalid UTF-8", Buffer.from([0x41, 0xc3, 0x28, 0x42])],
  ["a truncated sequence", Buffer.from([0x41, 0xe2, 0x82])],
  ["a lone high surrogate", Buffer.from("A\\ud800B")],
  ["a lone low surrogate", Buffer.from("\\udc00")],
  ["an encoded surrogate", Buffer.from([0xed, 0xa0, 0x80])],
  ["NUL", Buffer.from("Ali\\u0000ce")],
] as const;

/** Every text field of the JSON bodies, with the other members a request needs to get that far. */
const fields = () =>
  [
    ["PATCH", "/v1/me", "display_name", {}],
    ["PATCH", "/v1/me", "bio", {}],
    ["POST", "/v1/me/credentials", "username", { password: "long enough secret", email: "a@b.co" }],
    ["POST", "/v1/auth/login", "username", { password: "x" }],
    ["POST", "/v1/auth/login", "password", { username: "texts-alice" }],
    ["POST", "/v1/auth/register", "display_name", { username: "newname", password: "p4ssword!!" }],
    ["POST", "/v1/auth/email/send", "email", {}],
    ["POST", "/v1/media/uploads", "name", { size: 10 }],
    ["POST", `${conversationPath}/messages`, "body", { client_id: "c1" }],
    ["POST", "/v1/diagnostics", "version", { platform: "linux", category: "crash" }],
  ] as const;

function jsonWith(name: string, others: object, text: Buffer): Buffer {
  const open = JSON.stringify({ ...others, [name]: "" }).slice(0, -2);
  return Buffer.concat([Buffer.from(open), text, Buffer.from('"}')]);
}

describe("texts that are not whole Unicode", () => {
  it.each(badTexts)("are refused with 400 in every JSON text field: %s", async (_, text) => {
    for (const [method, path, name, others] of fields()) {
      const reply = await fetch(`${service.url}${path}`, {
        method,
        headers: { Authorization: `Bearer ${alice.token}`, "Content-Type": "application/json" },
        body: new Uint8Array(jsonWith(name, others, text)),
      });
      const body = await reply.json();
      expect([path, name, reply.status, body.error?.code]).toEqual([path, name, 400, "invalid_text"]);
    }
    const me = await callService(service, alice.token, "GET", "/v1/me");
    expect(me.body.user.display_name).toBe("texts-alice");
    expect(me.body.user.bio).toBe("");
  });

  const badFormBytes = [
    ["invalid UTF-8", [0x41, 0xc3, 0x28]],
    ["a truncated sequence", [0x41, 0xe2, 0x82]],
    ["an encoded surrogate", [0xed, 0xa0, 0x80]],
    ["NUL", [0x41, 0x00, 0x42]],
  ] as const;
  const part = (disposition: Buffer, content: string) =>
    Buffer.concat([
      Buffer.from("--XyZ\r\nContent-Disposition: form-data; "),
      disposition,
      Buffer.from(`\r\n\r\n${content}\r\n`),
    ]);

  it.each(badFormBytes)(
    "are refused with 400 in a form's file name and field names: %s",
    async (_, bytes) => {
      const raw = Buffer.from(bytes);
      const forms = [
        part(Buffer.concat([Buffer.from('name="file"; filename="a'), raw, Buffer.from('.png"')]), "bytes"),
        Buffer.concat([
          part(Buffer.concat([Buffer.from('name="enc'), raw, Buffer.from('"')]), "wmv1"),
          part(Buffer.from('name="file"; filename="a.png"'), "bytes"),
        ]),
      ];
      for (const form of forms) {
        const reply = await fetch(`${service.url}/v1/media`, {
          method: "POST",
          headers: {
            Authorization: `Bearer ${alice.token}`,
            "Content-Type": "multipart/form-data; boundary=XyZ",
          },
          body: new Uint8Array(Buffer.concat([form, Buffer.from("--XyZ--\r\n")])),
        });
        expect(reply.status).toBe(400);
        expect(["invalid_text", "bad_form"]).toContain((await reply.json()).error?.code);
      }
    },
  );
});
