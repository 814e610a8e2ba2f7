import { createHash, randomBytes } from "node:crypto";
import type { Clock } from "../clock";
import type { Caller } from "../tokens";

/** How long a ticket may wait for its socket: the client opens it right after asking. */
export const TICKET_SECONDS = 60;
/** Unredeemed tickets one device may hold; asking for more forgets its oldest. */
const MAX_TICKETS_PER_DEVICE = 8;

interface TicketEntry extends Caller {
  expiresAt: number;
  /** An operator's probe of the socket path: acknowledged and closed, never joined to the live hub. */
  probe: boolean;
}

const digest = (ticket: string) => createHash("sha256").update(ticket).digest("hex");

/**
 * One-use passes for opening the live socket, so the access token never travels in a URL or a sub-protocol.
 * Kept in memory by hash only: a ticket is useless after a restart, and nothing stored can be replayed.
 */
export function ticketBook(clock: Clock) {
  const entries = new Map<string, TicketEntry>();

  const forgetExpired = (now: number) => {
    for (const [hash, entry] of entries) if (entry.expiresAt <= now) entries.delete(hash);
  };

  const forgetOldestOf = (deviceId: string) => {
    const held = [...entries].filter(([, entry]) => entry.deviceId === deviceId);
    const excess = held.length - (MAX_TICKETS_PER_DEVICE - 1);
    // A Map keeps insertion order, so the first ones are the oldest.
    if (excess > 0) for (const [hash] of held.slice(0, excess)) entries.delete(hash);
  };

  return {
    issue(caller: Caller, probe = false): string {
      const now = clock.now();
      forgetExpired(now);
      forgetOldestOf(caller.deviceId);
      const ticket = randomBytes(32).toString("base64url");
      entries.set(digest(ticket), {
        userId: caller.userId,
        deviceId: caller.deviceId,
        probe,
        expiresAt: now + TICKET_SECONDS * 1000,
      });
      return ticket;
    },

    /** The caller the ticket was issued to, once; undefined for unknown, spent or expired tickets. */
    redeem(ticket: string): (Caller & { probe: boolean }) | undefined {
      const hash = digest(ticket);
      const entry = entries.get(hash);
      entries.delete(hash);
      if (!entry || entry.expiresAt <= clock.now()) return undefined;
      return { userId: entry.userId, deviceId: entry.deviceId, probe: entry.probe };
    },
  };
}

export type TicketBook = ReturnType<typeof ticketBook>;
