import { connect } from "node:net";

export interface RawReply {
  /** Everything the service sent, as text. */
  text: string;
  status: number;
  headers: Record<string, string>;
  /** The reply's body parsed as JSON, when it is JSON. */
  // biome-ignore lint/suspicious/noExplicitAny: replies are read loosely in tests
  json: any;
}

function parseReply(text: string): RawReply {
  const split = text.indexOf("\r\n\r\n");
  const head = split < 0 ? text : text.slice(0, split);
  const [statusLine = "", ...lines] = head.split("\r\n");
  const headers: Record<string, string> = {};
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  let json: unknown;
  try {
    json = JSON.parse(text.slice(split + 4));
  } catch {
    json = undefined;
  }
  return { text, status: Number(statusLine.split(" ")[1] ?? 0), headers, json };
}

/**
 * Sends `head` as written, then whatever `body` yields (with backpressure) until the service closes the
 * connection, and resolves with what came back once it is closed. A `body` that never ends stands for an
 * endless or stalled client: only the service can end the exchange.
 */
export function rawExchange(
  serviceUrl: string,
  head: string,
  body: Iterable<Buffer | string> | AsyncIterable<Buffer | string> = [],
): Promise<RawReply> {
  const { hostname, port } = new URL(serviceUrl);
  return new Promise((resolve) => {
    const socket = connect(Number(port), hostname);
    const received: Buffer[] = [];
    let closed = false;
    socket.on("data", (chunk) => received.push(chunk));
    // A reset after the reply still leaves the reply readable; what matters is what arrived.
    socket.on("error", () => undefined);
    socket.on("close", () => {
      closed = true;
      resolve(parseReply(Buffer.concat(received).toString("utf8")));
    });
    socket.write(head);
    void (async () => {
      for await (const chunk of body) {
        if (closed || socket.writableEnded) return;
        if (!socket.write(chunk)) await new Promise((done) => socket.once("drain", done).once("close", done));
      }
    })().catch(() => undefined);
  });
}

/** Yields `chunk` for ever, or until the connection it feeds is gone. */
export async function* endless(chunk: Buffer | string) {
  for (;;) yield chunk;
}

/** Yields `chunk` once, then never ends and never sends again. */
export async function* thenStall(chunk: Buffer | string) {
  yield chunk;
  await new Promise(() => undefined);
}

/** One byte every `everyMs`, for ever. */
export async function* trickle(everyMs: number) {
  for (;;) {
    yield "a";
    await new Promise((done) => setTimeout(done, everyMs));
  }
}
