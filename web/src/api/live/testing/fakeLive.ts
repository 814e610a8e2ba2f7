import { memoryStorage } from "../../../slots/testing/memoryStorage";
import { decodeFrame, type Frame } from "../frameCodec";
import type { LiveEnvironment, LiveHandlers, LiveStatus, SocketLike } from "../liveConnection";
import { outboxMarkFailed, outboxPending, outboxPut, outboxRemove } from "../outbox";
import type { TicketOutcome } from "../socketTicket";

/** A socket the test opens, closes and feeds; it records what the client sent and how it was closed. */
export class FakeSocket implements SocketLike {
  readyState = 0;
  binaryType: BinaryType = "blob";
  onopen: SocketLike["onopen"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  onmessage: SocketLike["onmessage"] = null;
  readonly sent: (string | Uint8Array)[] = [];
  closedWith: number | undefined;
  failSends = false;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  /** What was sent, read back as frames. */
  get frames(): Frame[] {
    return this.sent.map((data) => (typeof data === "string" ? JSON.parse(data) : decodeFrame(data)));
  }

  send(data: string | Uint8Array): void {
    if (this.failSends) throw new Error("send failed");
    this.sent.push(data);
  }

  close(code?: number): void {
    this.closedWith = code;
    this.readyState = 3;
  }

  serverOpens(): void {
    this.readyState = 1;
    this.onopen?.(new Event("open"));
  }

  serverCloses(): void {
    this.readyState = 3;
    this.onclose?.(new Event("close") as CloseEvent);
  }

  serverSends(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }
}

/** A page's worth of live-connection surroundings in memory. */
export function fakeLiveEnvironment() {
  const storage = memoryStorage();
  const sockets: FakeSocket[] = [];
  const tickets: string[] = [];
  let ticketOutcome: TicketOutcome = { kind: "ticket", ticket: "t-1" };
  let ids = 0;
  const env: LiveEnvironment = {
    socketUrl: () => "wss://zelk.test/v1/ws",
    requestTicket: async (token) => {
      tickets.push(token);
      return ticketOutcome;
    },
    createSocket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    outbox: {
      put: (userId, frame) => outboxPut(userId, frame, storage),
      pending: (userId) => outboxPending(userId, storage),
      remove: (userId, id) => outboxRemove(userId, id, storage),
      markFailed: (userId, id) => outboxMarkFailed(userId, id, storage),
    },
    random: () => 0.5,
    newId: () => `ping-${++ids}`,
  };
  const statuses: LiveStatus[] = [];
  const received: Frame[] = [];
  const handlers: LiveHandlers = {
    onStatus: (status) => statuses.push(status),
    onFrame: (frame) => received.push(frame),
  };
  return {
    env,
    handlers,
    storage,
    sockets,
    tickets,
    statuses,
    received,
    setTicket(outcome: TicketOutcome) {
      ticketOutcome = outcome;
    },
    lastSocket(): FakeSocket {
      const socket = sockets.at(-1);
      if (!socket) throw new Error("no socket was opened");
      return socket;
    },
  };
}
