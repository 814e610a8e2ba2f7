import { randomBytes } from "node:crypto";
import { ed25519, x25519 } from "@noble/curves/ed25519.js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service.close());

const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");

type Device = TestAccount;

const call = (device: Device | undefined, method: string, path: string, body?: unknown) =>
  callService(service, device?.token, method, path, body);

let accounts = 0;
async function signIn(path: "/v1/test/session" | "/v1/test/device", body: object): Promise<Device> {
  const { body: reply } = await call(undefined, "POST", path, body);
  return { token: reply.access_token, userId: reply.user.id, deviceId: reply.device.id };
}
const newUser = () => signIn("/v1/test/session", { username: `conv${++accounts}` });
const newDevice = (of: Device) => signIn("/v1/test/device", { user_id: of.userId });

/** Publishes a signed bundle for the device; returns its identity key. */
async function publish(device: Device, caps: string[] = ["wsv2", "pq1", "dr2"]): Promise<string> {
  const seed = randomBytes(32);
  const identity = b64(x25519.getPublicKey(randomBytes(32)));
  const signedPrekey = x25519.getPublicKey(randomBytes(32));
  const reply = await call(device, "PUT", "/v1/keys", {
    identity_pubkey: identity,
    signing_pubkey: b64(ed25519.getPublicKey(seed)),
    signed_prekey: {
      key_id: 1,
      public_key: b64(signedPrekey),
      signature: b64(ed25519.sign(signedPrekey, seed)),
    },
    one_time_prekeys: [],
    caps,
  });
  expect(reply.status).toBe(200);
  return identity;
}

describe("one-to-one conversations", () => {
  it("opens one secret chat per pair and lists every published device in seal_keys", async () => {
    const alice = await newUser();
    const bob = await newUser();
    const bobPhone = await newDevice(bob);
    const aliceKey = await publish(alice);
    const bobKey = await publish(bob);
    const phoneKey = await publish(bobPhone, ["pq1"]);

    const opened = await call(alice, "POST", "/v1/conversations/direct", {
      user_id: bob.userId,
      secret: true,
    });
    expect(opened.status).toBe(200);
    const conversation = opened.body.conversation;
    expect(conversation).toMatchObject({
      type: "secret",
      peer: { id: bob.userId, identity_pubkey: phoneKey },
    });
    expect(conversation.seal_keys).toEqual(
      expect.arrayContaining([
        { user_id: alice.userId, device_id: alice.deviceId, identity_pubkey: aliceKey, live: true, v2: true },
        { user_id: bob.userId, device_id: bob.deviceId, identity_pubkey: bobKey, live: true, v2: true },
        {
          user_id: bob.userId,
          device_id: bobPhone.deviceId,
          identity_pubkey: phoneKey,
          live: true,
          v2: false,
        },
      ]),
    );
    expect(conversation.seal_keys).toHaveLength(3);

    const again = await call(bob, "POST", "/v1/conversations/direct", {
      user_id: alice.userId,
      secret: true,
    });
    expect(again.body.conversation.id).toBe(conversation.id);
    expect(again.body.conversation.peer.id).toBe(alice.userId);
    const cloud = await call(alice, "POST", "/v1/conversations/direct", { user_id: bob.userId });
    expect(cloud.body.conversation).toMatchObject({ type: "direct" });
    expect(cloud.body.conversation.id).not.toBe(conversation.id);

    const listed = await call(bobPhone, "GET", "/v1/conversations");
    expect(listed.body.conversations.map((c: { id: string }) => c.id)).toEqual(
      expect.arrayContaining([conversation.id, cloud.body.conversation.id]),
    );
  });

  it("refuses outsiders and bad requests", async () => {
    const alice = await newUser();
    const bob = await newUser();
    const eve = await newUser();
    const { body } = await call(alice, "POST", "/v1/conversations/direct", {
      user_id: bob.userId,
      secret: true,
    });
    const id = body.conversation.id;
    for (const [method, path, payload] of [
      ["GET", `/v1/conversations/${id}`, undefined],
      ["GET", `/v1/conversations/${id}/messages`, undefined],
      ["POST", `/v1/conversations/${id}/messages`, { client_id: "c1", kind: "text", body: "x" }],
    ] as const) {
      expect((await call(eve, method, path, payload)).status).toBe(404);
      expect((await call(undefined, method, path, payload)).status).toBe(401);
    }
    for (const payload of [{ user_id: alice.userId }, { user_id: "" }, {}]) {
      expect((await call(alice, "POST", "/v1/conversations/direct", payload)).status).toBe(400);
    }
    expect((await call(alice, "POST", "/v1/conversations/direct", { user_id: "nobody" })).status).toBe(404);
  });
});

describe("messages", () => {
  it("stores sealed fields untouched, numbers them, and treats a resend as the same message", async () => {
    const alice = await newUser();
    const bob = await newUser();
    const { body } = await call(alice, "POST", "/v1/conversations/direct", {
      user_id: bob.userId,
      secret: true,
    });
    const path = `/v1/conversations/${body.conversation.id}/messages`;
    const sealed = `WSv2.${b64(randomBytes(3000))}`;
    const first = await call(alice, "POST", path, {
      client_id: "c1",
      kind: "text",
      body: "",
      ciphertext: sealed,
    });
    expect(first.body.message).toMatchObject({
      seq: 1,
      sender_id: alice.userId,
      ciphertext: sealed,
      body: "",
    });
    const resend = await call(alice, "POST", path, {
      client_id: "c1",
      kind: "text",
      body: "",
      ciphertext: sealed,
    });
    expect(resend.body.message.id).toBe(first.body.message.id);
    const second = await call(bob, "POST", path, { client_id: "c1", kind: "text", body: "açık" });
    expect(second.body.message).toMatchObject({ seq: 2, sender_id: bob.userId, body: "açık" });

    const listed = await call(bob, "GET", path);
    expect(listed.body.messages.map((m: { seq: number }) => m.seq)).toEqual([1, 2]);
    expect(listed.body.messages[0].ciphertext).toBe(sealed);
    expect((await call(bob, "GET", `${path}?before_seq=2`)).body.messages).toHaveLength(1);

    for (const bad of [
      { kind: "text", body: "x" },
      { client_id: "c9", kind: "Text!", body: "x" },
      { client_id: "c9", kind: "text" },
      { client_id: "c9", kind: "text", ciphertext: "x".repeat(262_145) },
      { client_id: 5, kind: "text", body: "x" },
    ]) {
      expect((await call(alice, "POST", path, bad)).status).toBe(400);
    }
    expect((await call(alice, "GET", `${path}?before_seq=abc`)).status).toBe(400);
  });
});
