import WebSocket from "ws";
import { decodeFrame, encodeFrame, type Frame } from "../src/live/frameCodec";
import type { RunningService } from "../src/server";
import { callService } from "./harness";

/** A live-socket client for tests: every received frame is kept, and tests wait for the ones they need. */
export class LiveClient {
  readonly frames: Frame[] = [];
  private waiters: Array<() => void> = [];
  closed: Promise<{ code: number }>;

  constructor(readonly ws: WebSocket) {
    ws.on("message", (data, isBinary) => {
      const bytes = data as Buffer;
      this.frames.push(isBinary && bytes[0] !== 0x7b ? decodeFrame(bytes) : JSON.parse(bytes.toString()));
      for (const wake of this.waiters.splice(0)) wake();
    });
    this.closed = new Promise((resolve) => ws.once("close", (code) => resolve({ code })));
  }

  send(frame: Frame, form: "binary" | "text" = "binary"): void {
    this.ws.send(form === "binary" ? encodeFrame(frame) : JSON.stringify(frame));
  }

  /** The first received frame that matches, waiting for it if it has not come yet. */
  async next(match: (frame: Frame) => boolean): Promise<Frame> {
    for (;;) {
      const found = this.frames.find(match);
      if (found) return found;
      await new Promise<void>((wake) => this.waiters.push(wake));
    }
  }

  close(): void {
    this.ws.terminate();
  }
}

const socketUrl = (service: Pick<RunningService, "url">, query = "") =>
  `${service.url.replace(/^http/, "ws")}/v1/ws${query}`;

/** Opens a socket as given; resolves with the client once open, or with the refused upgrade's status. */
export function openSocket(
  service: Pick<RunningService, "url">,
  query: string,
  protocols: string[],
): Promise<LiveClient | { refused: number; body: string }> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(socketUrl(service, query), protocols);
    const client = new LiveClient(ws);
    ws.once("open", () => resolve(client));
    ws.once("unexpected-response", (_req, res) => {
      let body = "";
      res.on("data", (chunk: Buffer) => {
        body += chunk;
      });
      res.on("end", () => {
        resolve({ refused: res.statusCode ?? 0, body });
        ws.terminate();
      });
    });
    ws.on("error", reject);
  });
}

/** A socket opened the way the client prefers: with a fresh ticket, and it has said hello. */
export async function connectWithTicket(
  service: Pick<RunningService, "url">,
  token: string,
): Promise<LiveClient> {
  const { status, body } = await callService(service, token, "POST", "/v1/ws/ticket");
  if (status !== 200) throw new Error(`ticket ${status}`);
  const opened = await openSocket(service, `?ticket=${encodeURIComponent(body.ticket)}`, ["zelk.pb"]);
  if (!(opened instanceof LiveClient)) throw new Error(`refused ${opened.refused}`);
  await opened.next((frame) => frame.type === "hello.ok");
  return opened;
}
