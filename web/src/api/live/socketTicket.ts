import { parseReplyText, sendServiceRequest } from "../request";

/**
 * What the ticket request gave: a ticket; "unsupported" when the service has no tickets (404 or 405), the
 * only case where the token may travel in the sub-protocol; "failed" for anything else.
 */
export type TicketOutcome = { kind: "ticket"; ticket: string } | { kind: "unsupported" } | { kind: "failed" };

const FAILED: TicketOutcome = { kind: "failed" };

/** Asks the service for a single-use socket ticket; never throws. */
export async function requestSocketTicket(token: string, signal: AbortSignal): Promise<TicketOutcome> {
  try {
    const response = await sendServiceRequest(
      "/v1/ws/ticket",
      { method: "POST", signal },
      new Headers(),
      token,
    );
    if (response.status === 404 || response.status === 405) return { kind: "unsupported" };
    if (!response.ok) return FAILED;
    const { ticket } = parseReplyText(await response.text());
    return typeof ticket === "string" && ticket ? { kind: "ticket", ticket } : FAILED;
  } catch {
    return FAILED;
  }
}
