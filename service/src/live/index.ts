import type { Server } from "node:http";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { requireCaller } from "../tokens";
import { attachLiveSockets, LIVE_PATH } from "./socketServer";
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

  // A plain request to the socket's path learns that it must upgrade.
  ctx.router.add("GET", LIVE_PATH, () => {
    throw new HttpError(426, "Bu adres yalnızca WebSocket bağlantısı kabul eder", "upgrade_required");
  });

  return (server) => attachLiveSockets(ctx, server, tickets);
}
