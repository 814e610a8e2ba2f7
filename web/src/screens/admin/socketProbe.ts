import { ADMIN_CSRF } from "../../api/catalogue/context";
import { resolveServiceUrl, webSocketUrl } from "../../api/serviceUrl";
import type { Check } from "./issues";

const ACK_WITHIN_MS = 4000;

export interface ProbeDeps {
  fetcher?: typeof fetch;
  openSocket?: (url: string, protocol: string) => WebSocket;
  socketUrl?: (path: string) => string;
  ackWithinMs?: number;
}

interface ProbeTicket {
  ticket: string;
  path: string;
  query: string;
  protocol: string;
}

const isTicket = (body: unknown): body is ProbeTicket => {
  const b = body as Partial<ProbeTicket> | null;
  return (
    !!b &&
    typeof b.ticket === "string" &&
    b.ticket !== "" &&
    typeof b.path === "string" &&
    typeof b.query === "string" &&
    typeof b.protocol === "string"
  );
};

/** The socket address with the ticket added to whatever query the path already has. */
export function probeAddress(base: string, query: string, ticket: string): string {
  return `${base}${base.includes("?") ? "&" : "?"}${encodeURIComponent(query)}=${encodeURIComponent(ticket)}`;
}

/** Waits for the socket's first word: an acknowledgement, anything else, its closing, or silence. */
function awaitAck(socket: WebSocket, protocol: string, signal: AbortSignal, ms: number): Promise<string> {
  return new Promise((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (failure: string | null, detail = "") => {
      clearTimeout(timer);
      signal.removeEventListener("abort", onAbort);
      socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
      try {
        socket.close();
      } catch {
        // Already closed.
      }
      resolve(failure ?? detail);
    };
    const onAbort = () => finish("aborted");
    if (signal.aborted) return finish("aborted");
    signal.addEventListener("abort", onAbort);
    timer = setTimeout(() => finish("timeout"), ms);
    socket.onopen = () => {
      if (socket.protocol !== protocol) finish("protocol mismatch");
    };
    socket.onmessage = (event: MessageEvent) => {
      let body: { ok?: unknown; type?: unknown; instance?: unknown } | null = null;
      try {
        body = typeof event.data === "string" ? JSON.parse(event.data) : null;
      } catch {
        body = null;
      }
      if (body?.ok === true && body.type === "admin.ws_probe.ok")
        finish(
          null,
          `ack ${typeof body.instance === "string" && body.instance ? body.instance.slice(0, 12) : "gateway"}`,
        );
      else finish("invalid acknowledgement");
    };
    socket.onclose = (event: CloseEvent) => finish(`closed before acknowledgement (${event.code})`);
  });
}

/** The whole live path from this browser: a probe ticket, then a socket that must acknowledge it. */
export async function socketProbeCheck(
  accessToken: string,
  signal: AbortSignal,
  deps: ProbeDeps = {},
): Promise<Check> {
  const started = performance.now();
  const result = (status: "ok" | "fail", detail: string): Check => ({
    id: "browser_wss",
    kind: "browser",
    status,
    code: status === "ok" ? "WS_PATH_OK" : "WS_PATH_DOWN",
    detail,
    latency_ms: Math.round(performance.now() - started),
  });
  let ticket: ProbeTicket;
  try {
    const reply = await (deps.fetcher ?? fetch)(resolveServiceUrl("/v1/admin/ws-probe-ticket"), {
      method: "POST",
      cache: "no-store",
      headers: { Authorization: `Bearer ${accessToken}`, ...ADMIN_CSRF },
      signal,
    });
    const body: unknown = await reply.json().catch(() => null);
    if (!reply.ok || !isTicket(body)) return result("fail", `ticket http ${reply.status}`);
    ticket = body;
  } catch {
    return result("fail", signal.aborted ? "aborted" : "ticket fetch failed");
  }
  let socket: WebSocket;
  try {
    const address = probeAddress((deps.socketUrl ?? webSocketUrl)(ticket.path), ticket.query, ticket.ticket);
    socket = (deps.openSocket ?? ((url, protocol) => new WebSocket(url, protocol)))(address, ticket.protocol);
  } catch {
    return result("fail", "construct failed");
  }
  const outcome = await awaitAck(socket, ticket.protocol, signal, deps.ackWithinMs ?? ACK_WITHIN_MS);
  return outcome.startsWith("ack ") ? result("ok", outcome) : result("fail", outcome);
}
