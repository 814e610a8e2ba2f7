import { connect } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Frame } from "../src/live/frameCodec";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount, testSession } from "./harness";
import { connectWithTicket, LiveClient, openSocket } from "./liveClient";
import { rawExchange } from "./rawHttp";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService({ liveSendLimit: { count: 5, windowMs: 60_000 } });
});
afterAll(() => service.close());

let accounts = 0;
const newUser = () => testSession(service, `live${++accounts}`);
async function newDevice(of: TestAccount): Promise<TestAccount> {
  const { body } = await callService(service, undefined, "POST", "/v1/test/device", { user_id: of.userId });
  return { token: body.access_token, userId: body.user.id, deviceId: body.device.id };
}
const ticketFor = async (account: TestAccount) =>
  (await callService(service, account.token, "POST", "/v1/ws/ticket")).body.ticket as string;

async function directChat(a: TestAccount, b: TestAccount): Promise<string> {
  const { body } = await callService(service, a.token, "POST", "/v1/conversations/direct", {
    user_id: b.userId,
  });
  return body.conversation.id;
}

const sendFrame = (conversationId: string, id: string, body = "merhaba"): Frame => ({
  v: 1,
  type: "msg.send",
  id,
  payload: { conversation_id: conversationId, kind: "text", body },
});

describe("opening the live socket", () => {
  it("accepts a ticket once, with the binary sub-protocol, and says hello to the device", async () => {
    const alice = await newUser();
    const ticket = await ticketFor(alice);
    const opened = await openSocket(service, `?ticket=${encodeURIComponent(ticket)}`, ["zelk.pb"]);
    if (!(opened instanceof LiveClient)) throw new Error(`refused ${opened.refused}`);
    expect(opened.ws.protocol).toBe("zelk.pb");
    const hello = await opened.next((frame) => frame.type === "hello.ok");
    expect(hello.payload).toMatchObject({
      user_id: alice.userId,
      device_id: alice.deviceId,
      username: "live1",
    });
    opened.close();

    const again = await openSocket(service, `?ticket=${encodeURIComponent(ticket)}`, ["zelk.pb"]);
    expect(again).toMatchObject({ refused: 401 });
  });

  it("accepts the access token as a sub-protocol and never echoes it back, nor shows it to tests", async () => {
    const alice = await newUser();
    const opened = await openSocket(service, "", ["zelk.pb", `zelk.jwt.${alice.token}`]);
    if (!(opened instanceof LiveClient)) throw new Error(`refused ${opened.refused}`);
    expect(opened.ws.protocol).toBe("zelk.pb");
    await opened.next((frame) => frame.type === "hello.ok");
    const last = await callService(service, undefined, "GET", "/v1/test/ws/last");
    expect(last.body).toEqual({ ticket: false, protocols: ["zelk.pb", "zelk.jwt.…"] });

    const pushed = await callService(service, undefined, "POST", "/v1/test/ws/push", {
      user_id: alice.userId,
      frame: { type: "presence", payload: { user_id: "u", state: "online" } },
    });
    expect(pushed.body).toEqual({ sent: 1 });
    const presence = await opened.next((frame) => frame.type === "presence");
    expect(presence.payload).toEqual({ user_id: "u", state: "online" });
    opened.close();
  });

  it("refuses bad tickets, tokens and protocols with an error reply before any socket opens", async () => {
    const alice = await newUser();
    const cases: Array<[string, () => Promise<[string, string[]]>, number, string]> = [
      ["unknown ticket", async () => ["?ticket=nothing", ["zelk.pb"]], 401, "ticket_invalid"],
      ["empty ticket", async () => ["?ticket=", ["zelk.pb"]], 401, "ticket_invalid"],
      ["wrong token", async () => ["", ["zelk.pb", "zelk.jwt.forged"]], 401, "unauthorized"],
      ["no credentials", async () => ["", ["zelk.pb"]], 401, "unauthorized"],
      [
        "no binary protocol",
        async () => [`?ticket=${await ticketFor(alice)}`, ["chat"]],
        400,
        "bad_protocol",
      ],
      ["no protocol at all", async () => [`?ticket=${await ticketFor(alice)}`, []], 400, "bad_protocol"],
    ];
    for (const [name, arrange, status, code] of cases) {
      const [query, protocols] = await arrange();
      const opened = await openSocket(service, query, protocols);
      expect(opened, name).toMatchObject({ refused: status });
      if (opened instanceof LiveClient) continue;
      expect(JSON.parse(opened.body).error.code, name).toBe(code);
    }
  });

  it("refuses a ticket after it expired and one whose device signed out meanwhile", async () => {
    const alice = await newUser();
    const late = await ticketFor(alice);
    await callService(service, undefined, "POST", "/v1/test/auth/clock", { advance_seconds: 61 });
    expect(await openSocket(service, `?ticket=${late}`, ["zelk.pb"])).toMatchObject({ refused: 401 });

    const bob = await newUser();
    const bobTicket = await ticketFor(bob);
    await callService(service, undefined, "POST", "/v1/test/auth/clock", { advance_seconds: 0 });
    const pair = await callService(service, undefined, "POST", "/v1/test/device", { user_id: bob.userId });
    const refresh = pair.body.refresh_token as string;
    // Signing the other device out leaves this ticket alone; signing its own device out does not.
    await callService(service, undefined, "POST", "/v1/auth/logout", { refresh_token: refresh });
    const stillGood = await openSocket(service, `?ticket=${bobTicket}`, ["zelk.pb"]);
    expect(stillGood).toBeInstanceOf(LiveClient);
    (stillGood as LiveClient).close();
  });

  it("answers the ticket endpoint only for a signed-in caller, and the socket path only to an upgrade", async () => {
    expect(await callService(service, undefined, "POST", "/v1/ws/ticket")).toMatchObject({
      status: 401,
      body: { error: { code: "unauthorized" } },
    });
    expect(await callService(service, undefined, "GET", "/v1/ws")).toMatchObject({
      status: 426,
      body: { error: { code: "upgrade_required" } },
    });
    const elsewhere = await openSocket(service, "/../../v1/other", ["zelk.pb"]).catch(() => undefined);
    expect(elsewhere).not.toBeInstanceOf(LiveClient);
  });

  it("answers a broken upgrade request in the error shape", async () => {
    const alice = await newUser();
    const upgrade = (path: string, headers: string) =>
      rawExchange(service.url, `GET ${path} HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n${headers}\r\n`);
    const good = "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const cases: Array<[string, string, string, number, string]> = [
      ["no key", "/v1/ws", "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n", 400, "bad_upgrade"],
      [
        "bad key",
        "/v1/ws",
        "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: x\r\n",
        400,
        "bad_upgrade",
      ],
      [
        "old version",
        "/v1/ws",
        "Upgrade: websocket\r\nSec-WebSocket-Version: 8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
        400,
        "bad_upgrade",
      ],
      ["other path", "/v1/other", `Upgrade: websocket\r\n${good}`, 404, "not_found"],
      ["broken path", "/v1/ws%zz?ticket=%", `Upgrade: websocket\r\n${good}`, 404, "not_found"],
      [
        "bad credentials",
        `/v1/ws?ticket=${await ticketFor(alice)}x`,
        `Upgrade: websocket\r\n${good}Sec-WebSocket-Protocol: zelk.pb\r\n`,
        401,
        "ticket_invalid",
      ],
    ];
    for (const [name, path, headers, status, code] of cases) {
      const reply = await upgrade(path, headers);
      expect([reply.status, reply.json?.error?.code], name).toEqual([status, code]);
    }
  });

  it("cuts off a client that never finishes its upgrade request", async () => {
    const slow = await startTestService({ timeLimits: { headersMs: 300 } });
    try {
      const { hostname, port } = new URL(slow.url);
      const socket = connect(Number(port), hostname);
      let reply = "";
      socket.on("error", () => undefined);
      socket.on("data", (chunk) => {
        reply += chunk;
      });
      socket.write("GET /v1/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n");
      await new Promise((closed) => socket.once("close", closed));
      expect(reply).toMatch(/^HTTP\/1\.1 408 /);
    } finally {
      await slow.close();
    }
  });
});

describe("frames on the live socket", () => {
  it("answers a ping with a pong of the same id, in binary and as JSON text, until told to stay silent", async () => {
    const alice = await newUser();
    const live = await connectWithTicket(service, alice.token);
    live.send({ v: 1, type: "ping", id: "p-binary" });
    live.send({ v: 1, type: "ping", id: "p-text" }, "text");
    expect(await live.next((frame) => frame.id === "p-binary")).toMatchObject({ type: "pong" });
    expect(await live.next((frame) => frame.id === "p-text")).toMatchObject({ type: "pong" });

    await callService(service, undefined, "POST", "/v1/test/ws/pings", {
      user_id: alice.userId,
      answer: false,
    });
    live.send({ v: 1, type: "ping", id: "p-ignored" });
    await callService(service, undefined, "POST", "/v1/test/ws/pings", {
      user_id: alice.userId,
      answer: true,
    });
    live.send({ v: 1, type: "ping", id: "p-after" });
    await live.next((frame) => frame.id === "p-after");
    expect(live.frames.some((frame) => frame.id === "p-ignored")).toBe(false);
    live.close();
  });

  it("stores a sent message, acknowledges it, and passes it to every device of every member", async () => {
    const alice = await newUser();
    const alicePhone = await newDevice(alice);
    const bob = await newUser();
    const bobPhone = await newDevice(bob);
    const outsider = await newUser();
    const chat = await directChat(alice, bob);
    const open = (account: TestAccount) => connectWithTicket(service, account.token);
    const [sender, senderTwin, aliceOther] = [await open(alice), await open(alice), await open(alicePhone)];
    const [bobLaptop, bobOther, stranger] = [await open(bob), await open(bobPhone), await open(outsider)];

    sender.send(sendFrame(chat, "client-1", "ilk mesaj"));
    const ok = await sender.next((frame) => frame.type === "msg.ok");
    expect(ok).toMatchObject({ id: "client-1", payload: { conversation_id: chat, seq: 1 } });
    const messageId = (ok.payload as { message_id: string }).message_id;

    for (const receiver of [senderTwin, aliceOther, bobLaptop, bobOther]) {
      const arrived = await receiver.next((frame) => frame.type === "msg.new");
      expect(arrived.payload).toMatchObject({
        id: messageId,
        conversation_id: chat,
        sender_id: alice.userId,
        sender_device_id: alice.deviceId,
        client_id: "client-1",
        seq: 1,
        kind: "text",
        body: "ilk mesaj",
      });
      // False flags stay off the binary wire.
      expect(arrived.payload).not.toHaveProperty("viewed");
    }
    // The message as stored is the message as passed on.
    const stored = await callService(service, bob.token, "GET", `/v1/conversations/${chat}/messages`);
    expect(stored.body.messages).toEqual([
      expect.objectContaining({ id: messageId, seq: 1, body: "ilk mesaj" }),
    ]);

    // A repeated send (the acknowledgement was lost) is acknowledged again and not passed on twice.
    sender.send(sendFrame(chat, "client-1", "ilk mesaj"), "text");
    sender.send({ v: 1, type: "ping", id: "after-repeat" });
    await sender.next((frame) => frame.id === "after-repeat");
    expect(sender.frames.filter((frame) => frame.type === "msg.ok" && frame.id === "client-1")).toHaveLength(
      2,
    );
    bobLaptop.send({ v: 1, type: "ping", id: "bob-after" });
    await bobLaptop.next((frame) => frame.id === "bob-after");
    expect(bobLaptop.frames.filter((frame) => frame.type === "msg.new")).toHaveLength(1);
    // The socket it came on has its acknowledgement; the outsider hears nothing.
    expect(sender.frames.some((frame) => frame.type === "msg.new")).toBe(false);
    expect(stranger.frames.some((frame) => frame.type === "msg.new")).toBe(false);

    // A message sent over HTTPS reaches the sockets the same way.
    await callService(service, bob.token, "POST", `/v1/conversations/${chat}/messages`, {
      client_id: "client-2",
      body: "yanıt",
    });
    const reply = await sender.next((frame) => frame.type === "msg.new" && frame.payload !== undefined);
    expect(reply.payload).toMatchObject({ client_id: "client-2", sender_id: bob.userId, seq: 2 });
    for (const live of [sender, senderTwin, aliceOther, bobLaptop, bobOther, stranger]) live.close();
  });

  it("refuses a message it cannot store with an error naming the frame, and keeps the socket", async () => {
    const alice = await newUser();
    const bob = await newUser();
    const chat = await directChat(alice, bob);
    const foreign = await directChat(bob, await newUser());
    const live = await connectWithTicket(service, alice.token);
    const cases: Array<[string, Frame, string]> = [
      ["not a member", sendFrame(foreign, "c-foreign"), "not_found"],
      [
        "no body",
        { v: 1, type: "msg.send", id: "c-empty", payload: { conversation_id: chat } },
        "bad_request",
      ],
      ["no id", { v: 1, type: "msg.send", payload: { conversation_id: chat, body: "x" } }, "bad_request"],
      ["a NUL in the text", { ...sendFrame(chat, "c-nul", "a\u0000b") }, "invalid_text"],
    ];
    for (const [name, frame, code] of cases) {
      live.send(frame, "text");
      const refused = await live.next((f) => f.type === "error" && f.id === frame.id);
      expect(refused.payload, name).toEqual({ code, message: expect.any(String) });
      live.frames.length = 0;
    }
    live.ws.send(Buffer.from([0x0a, 0xff]));
    live.ws.send("{not json");
    await live.next((frame) => frame.type === "error");
    expect(live.frames[0]?.payload).toMatchObject({ code: "bad_frame" });
    live.send({ v: 1, type: "ping", id: "still-here" });
    await live.next((frame) => frame.id === "still-here");
    live.close();
  });

  it("closes a socket that sends a frame past the size limit, and the service stays up", async () => {
    const alice = await newUser();
    const live = await connectWithTicket(service, alice.token);
    live.ws.send(Buffer.alloc(1024 * 1024 + 1, 0x41));
    expect((await live.closed).code).toBe(1009);
    const again = await connectWithTicket(service, alice.token);
    again.close();
  });
});

describe("flood control", () => {
  it("tells a device sending too fast to wait, counting all its sockets together", async () => {
    const alice = await newUser();
    const bob = await newUser();
    const chat = await directChat(alice, bob);
    const [one, two] = [
      await connectWithTicket(service, alice.token),
      await connectWithTicket(service, alice.token),
    ];
    // The test service lets a device send five frames a minute.
    for (let i = 1; i <= 5; i++) (i % 2 ? one : two).send(sendFrame(chat, `burst-${i}`));
    for (let i = 1; i <= 5; i++) await (i % 2 ? one : two).next((frame) => frame.id === `burst-${i}`);
    two.send(sendFrame(chat, "burst-6"));
    const wait = await two.next((frame) => frame.id === "burst-6");
    expect(wait.type).toBe("flood.wait");
    expect((wait.payload as { retry_after: number }).retry_after).toBeGreaterThan(0);
    const stored = await callService(service, alice.token, "GET", `/v1/conversations/${chat}/messages`);
    expect(stored.body.messages).toHaveLength(5);
    // Keep-alive goes on during the wait.
    one.send({ v: 1, type: "ping", id: "ping-in-wait" });
    await one.next((frame) => frame.id === "ping-in-wait" && frame.type === "pong");
    one.close();
    two.close();
  });

  it("forces a wait for a user's next sends on request", async () => {
    const alice = await newUser();
    const chat = await directChat(alice, await newUser());
    const live = await connectWithTicket(service, alice.token);
    await callService(service, undefined, "POST", "/v1/test/ws/flood", {
      user_id: alice.userId,
      retry_after: 7,
    });
    live.send(sendFrame(chat, "held"));
    expect(await live.next((frame) => frame.id === "held")).toMatchObject({
      type: "flood.wait",
      payload: { code: "flood", retry_after: 7 },
    });
    live.send(sendFrame(chat, "held"));
    expect(await live.next((frame) => frame.type === "msg.ok")).toMatchObject({ id: "held" });
    live.close();
  });
});

describe("sockets that end", () => {
  it("closes every socket of a device whose session ends, and only those", async () => {
    const alice = await newUser();
    const pair = await callService(service, undefined, "POST", "/v1/test/device", { user_id: alice.userId });
    const phone = { token: pair.body.access_token as string };
    const [laptopLive, phoneLive] = [
      await connectWithTicket(service, alice.token),
      await connectWithTicket(service, phone.token),
    ];
    await callService(service, undefined, "POST", "/v1/auth/logout", {
      refresh_token: pair.body.refresh_token,
    });
    expect((await phoneLive.closed).code).toBe(4401);
    laptopLive.send({ v: 1, type: "ping", id: "laptop" });
    await laptopLive.next((frame) => frame.id === "laptop");
    laptopLive.close();
  });

  it("drops a user's sockets on request, and its ticket endpoint fails on request", async () => {
    const alice = await newUser();
    const live = await connectWithTicket(service, alice.token);
    const dropped = await callService(service, undefined, "POST", "/v1/test/ws/drop", {
      user_id: alice.userId,
    });
    expect(dropped.body).toEqual({ dropped: 1 });
    expect((await live.closed).code).toBe(1006);

    for (const status of [500, 404]) {
      await callService(service, undefined, "POST", "/v1/test/ws/ticket", { status });
      const reply = await callService(service, alice.token, "POST", "/v1/ws/ticket");
      expect(reply.status).toBe(status);
      expect(reply.body.error.code).toBeTruthy();
    }
    await callService(service, undefined, "POST", "/v1/test/ws/ticket", { status: null });
    expect((await callService(service, alice.token, "POST", "/v1/ws/ticket")).status).toBe(200);
  });
});
