import { describe, expect, it } from "vitest";
import { probeAddress, socketProbeCheck } from "./socketProbe";

type Script = (socket: FakeSocket) => void;

class FakeSocket {
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  protocol = "";
  closed = false;
  constructor(
    readonly url: string,
    readonly asked: string,
  ) {}
  close() {
    this.closed = true;
  }
}

const ticket = { ticket: "t+/=", path: "/v1/ws", query: "ticket", protocol: "zelk.pb" };

function run(
  script: Script,
  reply: { status: number; body: unknown } | "network" = { status: 200, body: ticket },
) {
  const sockets: FakeSocket[] = [];
  const controller = new AbortController();
  const fetcher = (async () => {
    if (reply === "network") throw new TypeError("Failed to fetch");
    return new Response(JSON.stringify(reply.body), { status: reply.status });
  }) as unknown as typeof fetch;
  const check = socketProbeCheck("token", controller.signal, {
    fetcher,
    socketUrl: (path) => `ws://service.test${path}`,
    ackWithinMs: 20,
    openSocket: (url, protocol) => {
      const socket = new FakeSocket(url, protocol);
      sockets.push(socket);
      queueMicrotask(() => script(socket));
      return socket as unknown as WebSocket;
    },
  });
  return { check, sockets, controller };
}

const opened = (socket: FakeSocket, protocol = "zelk.pb") => {
  socket.protocol = protocol;
  socket.onopen?.();
};
const says = (data: unknown) => (socket: FakeSocket) => {
  opened(socket);
  socket.onmessage?.({ data: typeof data === "string" ? data : JSON.stringify(data) });
};

describe("the socket path probe", () => {
  it.each<[string, Script, string, string]>([
    [
      "an acknowledgement",
      says({ ok: true, type: "admin.ws_probe.ok", instance: "0123456789abcdef" }),
      "ok",
      "ack 0123456789ab",
    ],
    [
      "an acknowledgement without instance",
      says({ ok: true, type: "admin.ws_probe.ok" }),
      "ok",
      "ack gateway",
    ],
    ["a live frame instead", says({ type: "hello.ok" }), "fail", "invalid acknowledgement"],
    ["a refusal", says({ ok: false, type: "admin.ws_probe.ok" }), "fail", "invalid acknowledgement"],
    ["text that is not JSON", says("hello"), "fail", "invalid acknowledgement"],
    [
      "closing first",
      (socket) => socket.onclose?.({ code: 1006 }),
      "fail",
      "closed before acknowledgement (1006)",
    ],
    ["another sub-protocol", (socket) => opened(socket, "zelk.json"), "fail", "protocol mismatch"],
    ["silence", (socket) => opened(socket), "fail", "timeout"],
  ])("%s", async (_, script, status, detail) => {
    const { check, sockets } = run(script);
    const result = await check;
    expect([result.status, result.code, result.detail]).toEqual([
      status,
      status === "ok" ? "WS_PATH_OK" : "WS_PATH_DOWN",
      detail,
    ]);
    expect(sockets[0]?.url).toBe("ws://service.test/v1/ws?ticket=t%2B%2F%3D");
    expect(sockets[0]?.asked).toBe("zelk.pb");
    expect(sockets[0]?.closed).toBe(true);
  });

  it.each<[string, { status: number; body: unknown } | "network", string]>([
    ["a refused ticket", { status: 403, body: { error: {} } }, "ticket http 403"],
    [
      "a ticket without protocol",
      { status: 200, body: { ...ticket, protocol: undefined } },
      "ticket http 200",
    ],
    ["an empty ticket", { status: 200, body: { ...ticket, ticket: "" } }, "ticket http 200"],
    ["no network", "network", "ticket fetch failed"],
  ])("fails without opening a socket on %s", async (_, reply, detail) => {
    const { check, sockets } = run(() => {}, reply);
    expect((await check).detail).toBe(detail);
    expect(sockets).toHaveLength(0);
  });

  it("reports an abort while waiting, and a socket that cannot be made", async () => {
    const waiting = run((socket) => opened(socket));
    await new Promise((resolve) => setTimeout(resolve, 0));
    waiting.controller.abort();
    expect((await waiting.check).detail).toBe("aborted");

    const broken = await socketProbeCheck("token", new AbortController().signal, {
      fetcher: (async () => new Response(JSON.stringify(ticket))) as unknown as typeof fetch,
      socketUrl: () => "not a url",
      openSocket: () => {
        throw new SyntaxError("bad url");
      },
    });
    expect(broken.detail).toBe("construct failed");
  });

  it("adds the ticket to a query the path already has", () => {
    expect(probeAddress("wss://a.test/v1/ws?v=2", "t k", "a&b")).toBe("wss://a.test/v1/ws?v=2&t%20k=a%26b");
  });
});
