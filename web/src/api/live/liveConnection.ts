import { randomUuid } from "../../ui/randomUuid";
import { webSocketUrl } from "../serviceUrl";
import { decodeFrame, encodeFrame, type Frame } from "./frameCodec";
import { outboxMarkFailed, outboxPending, outboxPut, outboxRemove } from "./outbox";
import { requestSocketTicket, type TicketOutcome } from "./socketTicket";

export type LiveStatus = "connecting" | "open" | "closed";

export interface LiveHandlers {
  onStatus(status: LiveStatus): void;
  onFrame(frame: Frame): void;
}

/** The part of a WebSocket the connection uses. */
export interface SocketLike {
  readonly readyState: number;
  binaryType: BinaryType;
  onopen: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  send(data: string | Uint8Array<ArrayBuffer>): void;
  close(code?: number): void;
}

/** The outbox operations of one user, as the connection uses them. */
export interface OutboxAccess {
  put(userId: string, frame: Frame): boolean;
  pending(userId: string): Frame[];
  remove(userId: string, id: string): boolean;
  markFailed(userId: string, id: string): boolean;
}

export interface LiveEnvironment {
  socketUrl(): string;
  requestTicket(token: string, signal: AbortSignal): Promise<TicketOutcome>;
  createSocket(url: string, protocols: string[]): SocketLike;
  outbox: OutboxAccess;
  /** Uniform in [0, 1): the back-off jitter. */
  random(): number;
  newId(): string;
}

export const browserLiveEnvironment = (): LiveEnvironment => ({
  socketUrl: () => webSocketUrl(),
  requestTicket: requestSocketTicket,
  createSocket: (url, protocols) => new WebSocket(url, protocols),
  outbox: {
    put: (userId, frame) => outboxPut(userId, frame),
    pending: (userId) => outboxPending(userId),
    remove: (userId, id) => outboxRemove(userId, id),
    markFailed: (userId, id) => outboxMarkFailed(userId, id),
  },
  random: Math.random,
  newId: () => randomUuid(),
});

export const SOCKET_PROTOCOL = "zelk.pb";
export const TOKEN_PROTOCOL_PREFIX = "zelk.jwt.";
export const TICKET_TIMEOUT_MS = 10_000;
export const OPEN_TIMEOUT_MS = 15_000;
export const PING_INTERVAL_MS = 25_000;
export const PONG_TIMEOUT_MS = 45_000;
export const FLUSH_DELAY_MS = 40;
/**
 * The outbox goes out in steps of this many frames, a step a second, so a reopen after a long time
 * offline does not burst a full outbox into the service's flood control.
 */
export const FLUSH_BATCH = 5;
export const FLUSH_STEP_MS = 1_000;
export const RETRYABLE_ERROR_WAIT_MS = 5_000;
const DEFAULT_FLOOD_WAIT_S = 60;
const MAX_FLOOD_WAIT_S = 3_600;
const CLOSE_NORMAL = 1000;
const CLOSE_LOST = 4000;
const SOCKET_OPEN = 1;
const OPEN_BRACE = 0x7b;

/** The reconnect wait before a jitter factor in [0.8, 1.2): 1.6 s, 3.2 s, 6.4 s, then 12.8 s. */
export function reconnectBaseDelay(attempt: number): number {
  return Math.min(15_000, 800 * 2 ** Math.min(attempt, 4));
}

/** A flood wait in ms: 60 s when the service gave no positive number, always within 1 s … 1 h. */
export function floodWaitMs(retryAfter: unknown): number {
  const seconds = Number(retryAfter);
  const wanted = seconds > 0 ? seconds : DEFAULT_FLOOD_WAIT_S;
  return Math.min(MAX_FLOOD_WAIT_S, Math.max(1, wanted)) * 1000;
}

function parseJsonFrame(text: string): Frame | undefined {
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return undefined;
  const frame = parsed as Frame;
  return typeof frame.type === "string" ? frame : { ...frame, type: "" };
}

/** A received message as a frame; undefined (dropped) when it does not parse. */
function readMessage(data: unknown): Frame | undefined {
  try {
    if (typeof data === "string") return parseJsonFrame(data);
    const bytes =
      data instanceof ArrayBuffer
        ? new Uint8Array(data)
        : ArrayBuffer.isView(data)
          ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
          : undefined;
    if (!bytes) return undefined;
    if (bytes[0] === OPEN_BRACE) return parseJsonFrame(new TextDecoder().decode(bytes));
    return decodeFrame(bytes);
  } catch {
    return undefined;
  }
}

type Timer = ReturnType<typeof setTimeout>;

/**
 * The one live socket of a signed-in main screen: ticket, keep-alive, reconnect with back-off, flood
 * control and the outbox flush. Every release bumps `generation`; a callback of an older attempt, or
 * any callback after `close`, finds its generation stale and does nothing.
 */
export class LiveConnection {
  ws: SocketLike | null = null;
  closedByUs = false;
  attempt = 0;
  generation = 0;
  pendingPing: string | undefined;
  private pingTimer: ReturnType<typeof setInterval> | undefined;
  private reconnectTimer: Timer | undefined;
  private flushTimer: Timer | undefined;
  private floodTimer: Timer | undefined;
  private connectTimer: Timer | undefined;
  private pongTimer: Timer | undefined;
  private ticketRequest: AbortController | undefined;
  /** Ids already sent by the running paced flush, so a step never sends one twice. */
  private flushed: Set<string> | undefined;

  constructor(
    private token: string,
    private readonly handlers: LiveHandlers,
    readonly userId: string,
    private readonly env: LiveEnvironment = browserLiveEnvironment(),
  ) {}

  setToken(token: string): void {
    this.token = token;
  }

  connect(): void {
    this.closedByUs = false;
    this.release(CLOSE_NORMAL);
    this.handlers.onStatus("connecting");
    void this.open(this.generation);
  }

  close(): void {
    this.closedByUs = true;
    this.release(CLOSE_NORMAL);
  }

  get floodWaiting(): boolean {
    return this.floodTimer !== undefined;
  }

  send(frame: Frame): boolean {
    if (this.closedByUs) return false;
    if (frame.type === "msg.send") {
      const stored = this.env.outbox.put(this.userId, frame);
      if (this.floodWaiting) return stored;
    }
    const sent = this.transmit(frame);
    if (sent && frame.type === "msg.send" && frame.id) this.flushed?.add(frame.id);
    return sent;
  }

  /** Sends the outbox's pending frames, paced, 40 ms from now; a newer flush replaces a scheduled one. */
  flush(): void {
    if (this.closedByUs || this.floodWaiting) return;
    clearTimeout(this.flushTimer);
    const generation = this.generation;
    const flushed = new Set<string>();
    this.flushed = flushed;
    this.flushTimer = setTimeout(() => this.flushStep(generation, flushed), FLUSH_DELAY_MS);
  }

  ack(clientId: string): void {
    this.env.outbox.remove(this.userId, clientId);
  }

  fail(clientId: string): void {
    this.env.outbox.markFailed(this.userId, clientId);
  }

  private isCurrent(generation: number): boolean {
    return generation === this.generation && !this.closedByUs;
  }

  private isCurrentSocket(generation: number, socket: SocketLike): boolean {
    return this.isCurrent(generation) && this.ws === socket;
  }

  private async open(generation: number): Promise<void> {
    if (!this.isCurrent(generation)) return;
    const url = this.env.socketUrl();
    this.connectTimer = setTimeout(() => {
      if (this.isCurrent(generation)) this.lost();
    }, TICKET_TIMEOUT_MS);
    const request = new AbortController();
    this.ticketRequest = request;
    const ticket = await this.env.requestTicket(this.token, request.signal);
    if (!this.isCurrent(generation)) return;
    clearTimeout(this.connectTimer);
    this.connectTimer = undefined;
    this.ticketRequest = undefined;
    // The token goes into the sub-protocol (where proxies and logs keep it) only when the service has
    // no tickets at all; any other failure waits and asks for a ticket again.
    if (ticket.kind === "failed") return this.lost();
    const target =
      ticket.kind === "ticket"
        ? { url: `${url}?ticket=${encodeURIComponent(ticket.ticket)}`, protocols: [SOCKET_PROTOCOL] }
        : { url, protocols: [SOCKET_PROTOCOL, TOKEN_PROTOCOL_PREFIX + this.token] };
    let socket: SocketLike;
    try {
      socket = this.env.createSocket(target.url, target.protocols);
    } catch {
      return this.lost();
    }
    socket.binaryType = "arraybuffer";
    this.ws = socket;
    this.connectTimer = setTimeout(() => {
      if (this.isCurrent(generation)) this.lost();
    }, OPEN_TIMEOUT_MS);
    socket.onopen = () => {
      if (!this.isCurrentSocket(generation, socket)) return;
      clearTimeout(this.connectTimer);
      this.connectTimer = undefined;
      this.handlers.onStatus("open");
      this.pingTimer = setInterval(() => this.ping(generation), PING_INTERVAL_MS);
      this.flush();
    };
    socket.onclose = () => {
      if (this.isCurrentSocket(generation, socket)) this.lost();
    };
    // A close event always follows an error.
    socket.onerror = () => {};
    socket.onmessage = (event) => {
      if (this.isCurrentSocket(generation, socket)) this.receive(event.data);
    };
  }

  private ping(generation: number): void {
    if (!this.isCurrent(generation) || this.pendingPing !== undefined) return;
    const id = this.env.newId();
    this.pendingPing = id;
    this.pongTimer = setTimeout(() => {
      if (this.isCurrent(generation) && this.pendingPing === id) this.lost();
    }, PONG_TIMEOUT_MS);
    this.transmit({ v: 1, type: "ping", id });
  }

  private receive(data: unknown): void {
    const frame = readMessage(data);
    if (!frame) return;
    if (frame.type === "pong" && frame.id !== undefined && frame.id === this.pendingPing) {
      this.pendingPing = undefined;
      clearTimeout(this.pongTimer);
      this.pongTimer = undefined;
      // The only place the back-off starts over: the service answered on this socket.
      this.attempt = 0;
    }
    this.keepBooks(frame);
    this.handlers.onFrame(frame);
  }

  private keepBooks(frame: Frame): void {
    const payload =
      typeof frame.payload === "object" && frame.payload !== null
        ? (frame.payload as Record<string, unknown>)
        : {};
    switch (frame.type) {
      case "msg.ok":
        if (frame.id) this.ack(frame.id);
        break;
      case "msg.new":
        if (typeof payload.client_id === "string" && payload.client_id) this.ack(payload.client_id);
        break;
      case "flood.wait":
        this.defer(floodWaitMs(payload.retry_after));
        break;
      case "error":
        if (!frame.id) break;
        if (payload.retryable !== true) this.fail(frame.id);
        else if (!this.floodWaiting) this.defer(RETRYABLE_ERROR_WAIT_MS);
        break;
    }
  }

  /** Holds every message send for `ms`, then flushes the outbox. */
  private defer(ms: number): void {
    clearTimeout(this.flushTimer);
    clearTimeout(this.floodTimer);
    this.flushTimer = undefined;
    const generation = this.generation;
    this.floodTimer = setTimeout(() => {
      this.floodTimer = undefined;
      if (this.isCurrent(generation)) this.flush();
    }, ms);
  }

  private flushStep(generation: number, flushed: Set<string>): void {
    this.flushTimer = undefined;
    if (!this.isCurrent(generation) || this.floodWaiting) return;
    const waiting = this.env.outbox.pending(this.userId).filter((frame) => !flushed.has(frame.id ?? ""));
    const step = waiting.slice(0, FLUSH_BATCH);
    for (const frame of step) {
      if (!this.transmit(frame)) return;
      flushed.add(frame.id ?? "");
    }
    if (waiting.length > step.length)
      this.flushTimer = setTimeout(() => this.flushStep(generation, flushed), FLUSH_STEP_MS);
  }

  private transmit(frame: Frame): boolean {
    const socket = this.ws;
    if (this.closedByUs || !socket || socket.readyState !== SOCKET_OPEN) return false;
    if (frame.type === "msg.send" && this.floodWaiting) return false;
    let data: string | Uint8Array<ArrayBuffer>;
    try {
      data = encodeFrame(frame) as Uint8Array<ArrayBuffer>;
    } catch {
      try {
        const text = JSON.stringify(frame);
        if (text === undefined) return false;
        data = text;
      } catch {
        return false;
      }
    }
    try {
      socket.send(data);
      return true;
    } catch {
      this.lost();
      return false;
    }
  }

  private lost(): void {
    this.release(CLOSE_LOST);
    this.handlers.onStatus("closed");
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.closedByUs || this.reconnectTimer !== undefined) return;
    this.attempt += 1;
    const delay = reconnectBaseDelay(this.attempt) * (0.8 + 0.4 * this.env.random());
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = undefined;
      if (!this.closedByUs) this.connect();
    }, delay);
  }

  /** Invalidates every callback of the current attempt and closes its socket. */
  private release(code: number): void {
    this.generation += 1;
    this.ticketRequest?.abort();
    this.ticketRequest = undefined;
    clearInterval(this.pingTimer);
    for (const timer of [
      this.flushTimer,
      this.floodTimer,
      this.connectTimer,
      this.pongTimer,
      this.reconnectTimer,
    ])
      clearTimeout(timer);
    this.pingTimer = this.flushTimer = this.floodTimer = this.connectTimer = this.pongTimer = undefined;
    this.reconnectTimer = undefined;
    this.pendingPing = undefined;
    this.flushed = undefined;
    const socket = this.ws;
    this.ws = null;
    if (!socket) return;
    socket.onopen = socket.onclose = socket.onerror = socket.onmessage = null;
    try {
      socket.close(code);
    } catch {
      // Already closing or closed.
    }
  }
}
