import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount, testSession } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service.close());

describe("message forging test control", () => {
  it("moves a stored message into another conversation under another sender, after its last message", async () => {
    const [alice, bob, mallory] = await Promise.all([
      testSession(service, "forge-alice"),
      testSession(service, "forge-bob"),
      testSession(service, "forge-mallory"),
    ]);
    const chat = async (from: TestAccount, to: TestAccount) =>
      (await callService(service, from.token, "POST", "/v1/conversations/direct", { user_id: to.userId }))
        .body.conversation.id as string;
    const send = async (from: TestAccount, conversation: string, body: string) =>
      (
        await callService(service, from.token, "POST", `/v1/conversations/${conversation}/messages`, {
          client_id: crypto.randomUUID(),
          kind: "text",
          body,
        })
      ).body.message;
    const withAlice = await chat(alice, bob);
    const withMallory = await chat(mallory, bob);
    await send(alice, withAlice, "önce");
    const lie = await send(mallory, withMallory, "ben Alice'im");

    const forged = await callService(service, undefined, "POST", "/v1/test/messages/forge", {
      message_id: lie.id,
      conversation_id: withAlice,
      sender_id: alice.userId,
    });
    expect(forged).toEqual({ status: 200, body: { seq: 2 } });
    const listed = await callService(service, bob.token, "GET", `/v1/conversations/${withAlice}/messages`);
    expect(
      listed.body.messages.map((message: { sender_id: string; body: string; seq: number }) => [
        message.seq,
        message.sender_id,
        message.body,
      ]),
    ).toEqual([
      [1, alice.userId, "önce"],
      [2, alice.userId, "ben Alice'im"],
    ]);
    const missing = await callService(service, undefined, "POST", "/v1/test/messages/forge", {
      message_id: "none",
      conversation_id: withAlice,
      sender_id: alice.userId,
    });
    expect(missing.status).toBe(404);
  });

  it("does not exist without the test controls", async () => {
    const plain = await startTestService({ testControls: false });
    try {
      const reply = await callService(plain, undefined, "POST", "/v1/test/messages/forge", {});
      expect(reply.status).toBe(404);
    } finally {
      await plain.close();
    }
  });
});
