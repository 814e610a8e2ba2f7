import type { Server } from "node:http";
import { requireOperator } from "../admin/access";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { requireCaller } from "../tokens";
import { attachLiveSockets, BINARY_PROTOCOL, LIVE_PATH } from "./socketServer";
import { TICKET_SECONDS, ticketBook } from "./tickets";

/**
 * The live socket: its ticket endpoint and, once the HTTP server exists, the socket itself. Returns the step
 * that attaches the socket to the server, which in turn returns the step that stops it.
 */
export function registerLive(ctx: ServiceContext): (server: Server) => () => void {
  const tickets = ticketBook(ctx.clock);

  ctx.router.add("POST", "/v1/ws/ticket", (req) => {
    const forced = ctx.faults.ticketStatus;
    if (forced === 404) throw new HttpError(404, "Bulunamadı", "not_found");
    if (forced) throw new HttpError(forced, "Sunucu hatası", "injected_failure");
    const caller = requireCaller(ctx, req);
    return { body: { ticket: tickets.issue(caller), expires_in: TICKET_SECONDS } };
  });

  // Operators check the whole socket path from their browser with a ticket the socket only acknowledges.
  ctx.router.add("POST", "/v1/admin/ws-probe-ticket", (req) => {
    const { userId, deviceId } = requireOperator(ctx, req);
    return {
      body: {
        ticket: tickets.issue({ userId, deviceId }, true),
        path: LIVE_PATH,
        query: "ticket",
        protocol: BINARY_PROTOCOL,
        expires_in: TICKET_SECONDS,
      },
    };
  });

  // A plain request to the socket's path learns that it must upgrade.
  ctx.router.add("GET", LIVE_PATH, () => {
    throw new HttpError(426, "Bu adres yalnızca WebSocket bağlantısı kabul eder", "upgrade_required");
  });

  return (server) => attachLiveSockets(ctx, server, tickets);
}
