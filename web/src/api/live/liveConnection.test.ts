import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { encodeFrame, type Frame } from "./frameCodec";
import { floodWaitMs, LiveConnection, reconnectBaseDelay } from "./liveConnection";
import { outboxFailed, outboxPending, outboxPut } from "./outbox";
import { requestSocketTicket } from "./socketTicket";
import { fakeLiveEnvironment } from "./testing/fakeLive";

const USER = "u1";
const TOKEN = "access-token";

const message = (id: string): Frame => ({
  v: 1,
  type: "msg.send",
  id,
  payload: { conversation_id: "c", kind: "text", body: id },
});

function setUp() {
  const fake = fakeLiveEnvironment();
  const connection = new LiveConnection(TOKEN, fake.handlers, USER, fake.env);
  return { ...fake, connection };
}

/** Connects and lets the ticket request and the socket open. */
async function openConnection(world = setUp()) {
  world.connection.connect();
  await vi.advanceTimersByTimeAsync(0);
  world.lastSocket().serverOpens();
  return world;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("opening", () => {
  it.each([
    [
      "with a ticket: the ticket in the query, the only sub-protocol the binary one",
      { kind: "ticket", ticket: "a+b/c" } as const,
      "wss://zelk.test/v1/ws?ticket=a%2Bb%2Fc",
      ["zelk.pb"],
    ],
    [
      "without tickets at the service: the token as the second sub-protocol",
      { kind: "unsupported" } as const,
      "wss://zelk.test/v1/ws",
      ["zelk.pb", `zelk.jwt.${TOKEN}`],
    ],
  ])("%s", async (_name, outcome, url, protocols) => {
    const world = setUp();
    world.setTicket(outcome);
    await openConnection(world);
    const socket = world.lastSocket();
    expect([socket.url, socket.protocols, socket.binaryType]).toEqual([url, protocols, "arraybuffer"]);
    expect(world.statuses).toEqual(["connecting", "open"]);
  });

  it("backs off after a failed ticket request and asks for a ticket again, never sending the token", async () => {
    const world = setUp();
    world.setTicket({ kind: "failed" });
    world.connection.connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(world.sockets).toHaveLength(0);
    expect(world.statuses).toEqual(["connecting", "closed"]);
    world.setTicket({ kind: "ticket", ticket: "later" });
    await vi.advanceTimersByTimeAsync(1600);
    expect(world.tickets).toHaveLength(2);
    expect(world.lastSocket().protocols).toEqual(["zelk.pb"]);
    expect(world.sockets.flatMap((socket) => socket.protocols).join()).not.toContain(TOKEN);
  });

  it.each([
    ["a ticket request that does not finish in 10 s", 10_000, false],
    ["a socket that does not open in 15 s", 15_000, true],
  ])("gives up on %s", async (_name, wait, ticketArrives) => {
    const world = setUp();
    if (!ticketArrives) world.env.requestTicket = () => new Promise(() => {});
    world.connection.connect();
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(world.statuses).toEqual(["connecting"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(world.statuses).toEqual(["connecting", "closed"]);
    if (ticketArrives) expect(world.lastSocket().closedWith).toBe(4000);
  });

  it("treats a socket that cannot be created as lost", async () => {
    const world = setUp();
    world.env.createSocket = () => {
      throw new SyntaxError("bad URL");
    };
    world.connection.connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(world.statuses).toEqual(["connecting", "closed"]);
  });
});

describe("the ticket request", () => {
  it.each([
    ["a ticket", 200, '{"ticket":"tk"}', { kind: "ticket", ticket: "tk" }],
    ["no tickets here (404)", 404, "", { kind: "unsupported" }],
    ["no tickets here (405)", 405, "", { kind: "unsupported" }],
    ["a server failure", 500, '{"ticket":"tk"}', { kind: "failed" }],
    ["refused credentials", 401, "", { kind: "failed" }],
    ["a reply without a ticket", 200, '{"ticket":""}', { kind: "failed" }],
    ["an unreadable reply", 200, "<html>", { kind: "failed" }],
  ])("reads %s", async (_name, status, body, expected) => {
    const fetch = vi.fn(async () => new Response(body || null, { status }));
    vi.stubGlobal("fetch", fetch);
    expect(await requestSocketTicket("tok", new AbortController().signal)).toEqual(expected);
    const [, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.method).toBe("POST");
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer tok");
  });

  it("reads no reply at all as a failure", async () => {
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("offline");
    });
    expect(await requestSocketTicket("tok", new AbortController().signal)).toEqual({ kind: "failed" });
  });
});

describe("keep-alive and reconnecting", () => {
  it("pings every 25 s, one at a time, and a matching pong starts the back-off over", async () => {
    const world = await openConnection();
    world.connection.attempt = 3;
    await vi.advanceTimersByTimeAsync(50_000);
    const socket = world.lastSocket();
    expect(socket.frames).toEqual([{ v: 1, type: "ping", id: "ping-1" }]);
    socket.serverSends(encodeFrame({ v: 1, type: "pong", id: "ping-1" }));
    expect(world.connection.attempt).toBe(0);
    expect(world.connection.pendingPing).toBeUndefined();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(socket.frames.map((frame) => frame.id)).toEqual(["ping-1", "ping-2"]);
  });

  it("drops the socket when only a pong with another id comes within 45 s", async () => {
    const world = await openConnection();
    world.connection.attempt = 2;
    await vi.advanceTimersByTimeAsync(25_000);
    const socket = world.lastSocket();
    socket.serverSends(JSON.stringify({ v: 1, type: "pong", id: "someone-else" }));
    expect([world.connection.pendingPing, world.connection.attempt]).toEqual(["ping-1", 2]);
    await vi.advanceTimersByTimeAsync(44_999);
    expect(socket.closedWith).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.closedWith).toBe(4000);
    expect(world.statuses.at(-1)).toBe("closed");
  });

  it("waits 1.6, 3.2, 6.4 and then 12.8 s between failed attempts", async () => {
    const world = setUp();
    world.setTicket({ kind: "failed" });
    world.connection.connect();
    await vi.advanceTimersByTimeAsync(0);
    for (const wait of [1600, 3200, 6400, 12_800, 12_800, 12_800]) {
      const before = world.tickets.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(world.tickets.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(world.tickets.length).toBe(before + 1);
    }
  });

  it.each([
    [1, 0, 1280],
    [1, 0.999999, 1920],
    [4, 0.5, 12_800],
    [40, 0.5, 12_800],
  ])("waits within ±20 %% (attempt %i, random %d: %i ms)", (attempt, random, expected) => {
    expect(reconnectBaseDelay(attempt) * (0.8 + 0.4 * random)).toBeCloseTo(expected, 0);
  });

  it("reconnects when the service closes the socket, and a late event of the old socket changes nothing", async () => {
    const world = await openConnection();
    const old = world.lastSocket();
    old.serverCloses();
    expect(world.statuses).toEqual(["connecting", "open", "closed"]);
    await vi.advanceTimersByTimeAsync(1600);
    expect(world.sockets).toHaveLength(2);
    old.onclose?.(new Event("close") as CloseEvent);
    old.serverSends(JSON.stringify({ v: 1, type: "typing" }));
    expect(world.received).toEqual([]);
    world.lastSocket().serverOpens();
    expect(world.statuses).toEqual(["connecting", "open", "closed", "connecting", "open"]);
  });

  it("after close() no timer, ticket or socket event reports a status or reconnects", async () => {
    const world = setUp();
    let answerTicket: (value: { kind: "ticket"; ticket: string }) => void = () => {};
    world.env.requestTicket = () => new Promise((resolve) => (answerTicket = resolve));
    world.connection.connect();
    world.connection.close();
    answerTicket({ kind: "ticket", ticket: "late" });
    await vi.advanceTimersByTimeAsync(0);
    expect(world.sockets).toHaveLength(0);

    const open = setUp();
    await openConnection(open);
    await vi.advanceTimersByTimeAsync(25_000);
    const socket = open.lastSocket();
    open.connection.close();
    expect(socket.closedWith).toBe(1000);
    socket.serverCloses();
    socket.serverSends(JSON.stringify({ v: 1, type: "typing" }));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(open.statuses).toEqual(["connecting", "open"]);
    expect(open.received).toEqual([]);
    expect(open.sockets).toHaveLength(1);
    expect(open.connection.send({ v: 1, type: "typing" })).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stays closed when closed from its own status report", async () => {
    const world = await openConnection();
    world.handlers.onStatus = (status) => {
      if (status === "closed") world.connection.close();
    };
    world.lastSocket().serverCloses();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(world.sockets).toHaveLength(1);
  });

  it("treats a failing socket send as a lost connection", async () => {
    const world = await openConnection();
    world.lastSocket().failSends = true;
    expect(world.connection.send({ v: 1, type: "typing", payload: { conversation_id: "c" } })).toBe(false);
    expect(world.statuses.at(-1)).toBe("closed");
  });
});

describe("receiving", () => {
  it("hands JSON text, JSON bytes and binary frames over alike and drops what does not parse", async () => {
    const world = await openConnection();
    const frame = { v: 1, type: "msg.read", payload: { conversation_id: "c", seq: 4, user_id: "u2" } };
    const socket = world.lastSocket();
    socket.serverSends(JSON.stringify(frame));
    socket.serverSends(new TextEncoder().encode(JSON.stringify(frame)).buffer);
    socket.serverSends(encodeFrame(frame).buffer);
    socket.serverSends("{not json");
    socket.serverSends("[1]");
    expect(world.received).toEqual([frame, frame, frame]);
  });

  it("removes acknowledged messages, echoes included, and marks refused ones failed", async () => {
    const world = setUp();
    for (const id of ["a", "b", "c", "d"]) outboxPut(USER, message(id), world.storage);
    await openConnection(world);
    const socket = world.lastSocket();
    socket.serverSends(JSON.stringify({ v: 1, type: "msg.ok", id: "a", payload: { seq: 1 } }));
    socket.serverSends(encodeFrame({ v: 1, type: "msg.new", payload: { client_id: "b", id: "m2" } }));
    socket.serverSends(JSON.stringify({ v: 1, type: "error", id: "c", payload: { code: "too_big" } }));
    expect(outboxPending(USER, world.storage).map((frame) => frame.id)).toEqual(["d"]);
    expect(outboxFailed(USER, world.storage).map((frame) => frame.id)).toEqual(["c"]);
  });
});

describe("flood control", () => {
  it.each([
    ["missing", undefined, 60_000],
    ["zero", 0, 60_000],
    ["negative", -3, 60_000],
    ["a text", "x", 60_000],
    ["below a second", 0.2, 1000],
    ["five seconds", 5, 5000],
    ["beyond an hour", 99_999, 3_600_000],
  ])("waits for retry_after %s", (_name, retryAfter, ms) => {
    expect(floodWaitMs(retryAfter)).toBe(ms);
  });

  it("holds message sends during the wait, then flushes them; other frames still go", async () => {
    const world = await openConnection();
    const socket = world.lastSocket();
    socket.serverSends(encodeFrame({ v: 1, type: "flood.wait", payload: { retry_after: 3 } }));
    expect(world.connection.send(message("m1"))).toBe(true);
    expect(world.connection.send({ v: 1, type: "typing", payload: { conversation_id: "c", on: true } })).toBe(
      true,
    );
    expect(socket.frames.map((frame) => frame.type)).toEqual(["typing"]);
    await vi.advanceTimersByTimeAsync(3000 + 39);
    expect(socket.frames.map((frame) => frame.type)).toEqual(["typing"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.frames.map((frame) => frame.id)).toEqual([undefined, "m1"]);
  });

  it("waits 5 s after a retryable error unless a flood wait already runs", async () => {
    const world = await openConnection();
    const socket = world.lastSocket();
    world.connection.send(message("m1"));
    socket.serverSends(JSON.stringify({ v: 1, type: "flood.wait", payload: { retry_after: 30 } }));
    socket.serverSends(JSON.stringify({ v: 1, type: "error", id: "m1", payload: { retryable: true } }));
    await vi.advanceTimersByTimeAsync(5040);
    expect(socket.frames.filter((frame) => frame.type === "msg.send")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(socket.frames.filter((frame) => frame.type === "msg.send")).toHaveLength(2);
    socket.serverSends(JSON.stringify({ v: 1, type: "error", id: "m1", payload: { retryable: true } }));
    await vi.advanceTimersByTimeAsync(5040);
    expect(socket.frames.filter((frame) => frame.type === "msg.send")).toHaveLength(3);
    expect(outboxFailed(USER, world.storage)).toEqual([]);
  });
});

describe("flushing the outbox", () => {
  it("sends unsent messages 40 ms after opening, five a second, skipping acknowledged and failed ones", async () => {
    const world = setUp();
    for (let i = 0; i < 13; i++) outboxPut(USER, message(`m${i}`), world.storage);
    world.connection.fail("m12");
    await openConnection(world);
    const socket = world.lastSocket();
    const sentIds = () => socket.frames.filter((frame) => frame.type === "msg.send").map((frame) => frame.id);
    await vi.advanceTimersByTimeAsync(39);
    expect(sentIds()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sentIds()).toEqual(["m0", "m1", "m2", "m3", "m4"]);
    world.connection.ack("m5");
    world.connection.send(message("fresh"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sentIds()).toEqual(["m0", "m1", "m2", "m3", "m4", "fresh", "m6", "m7", "m8", "m9", "m10"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sentIds().slice(11)).toEqual(["m11"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sentIds()).toHaveLength(12);
  });

  it("keeps a message in the outbox when the socket is not open, and sends it once it opens", async () => {
    const world = setUp();
    world.connection.connect();
    expect(world.connection.send(message("early"))).toBe(false);
    expect(world.connection.send({ v: 1, type: "typing" })).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    world.lastSocket().serverOpens();
    await vi.advanceTimersByTimeAsync(40);
    expect(world.lastSocket().frames.map((frame) => frame.id)).toEqual(["early"]);
  });

  it("sends a frame the binary form cannot hold as JSON text", async () => {
    const world = await openConnection();
    const frame = { v: 1, type: "sync", payload: { after_seq: 1.5 } };
    expect(world.connection.send(frame)).toBe(true);
    expect(world.lastSocket().sent).toEqual([JSON.stringify(frame)]);
  });
});
