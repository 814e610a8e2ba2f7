import type { ServiceContext } from "../context";
import { badRequest, bodyOf } from "../requestBody";

const userIdOf = (body: Record<string, unknown>) => {
  if (typeof body.user_id !== "string" || !body.user_id) throw badRequest("user_id gerekli");
  return body.user_id;
};

/** Live-socket failures on request: dropped sockets, unanswered pings, flood waits, a failing ticket endpoint. */
export function registerLiveControls({ router, faults, live }: ServiceContext): void {
  // Cuts every socket of the user without a closing handshake, as a lost network would.
  router.add("POST", "/v1/test/ws/drop", async (req) => {
    const dropped = live.dropUser(userIdOf(await bodyOf(req)));
    return { body: { dropped } };
  });

  // `answer` false leaves the user's pings unanswered from now on; true answers them again.
  router.add("POST", "/v1/test/ws/pings", async (req) => {
    const body = await bodyOf(req);
    const userId = userIdOf(body);
    if (typeof body.answer !== "boolean") throw badRequest("answer gerekli");
    faults.unansweredPings ??= new Set();
    if (body.answer) faults.unansweredPings.delete(userId);
    else faults.unansweredPings.add(userId);
    return { body: { user_id: userId, answer: body.answer } };
  });

  // The user's next `count` (default 1) message sends are refused with a flood wait of `retry_after` seconds.
  router.add("POST", "/v1/test/ws/flood", async (req) => {
    const body = await bodyOf(req);
    const userId = userIdOf(body);
    const retryAfter = body.retry_after;
    const count = body.count ?? 1;
    if (
      typeof retryAfter !== "number" ||
      !Number.isInteger(retryAfter) ||
      retryAfter < 0 ||
      retryAfter > 3600
    )
      throw badRequest("retry_after 0…3600 olmalı");
    if (typeof count !== "number" || !Number.isInteger(count) || count < 0 || count > 1000)
      throw badRequest("count 0…1000 olmalı");
    faults.floodWaits ??= new Map();
    faults.floodWaits.set(userId, { retryAfter, left: count });
    return { body: { user_id: userId, retry_after: retryAfter, count } };
  });

  // How the last socket upgrade asked to open: {ticket, protocols} (a token protocol shows as "zelk.jwt.…").
  router.add("GET", "/v1/test/ws/last", () => ({ body: faults.lastUpgrade ?? null }));

  // Sends one frame to every open socket of the user: {user_id, frame: {type, id?, payload?}} → {sent}.
  router.add("POST", "/v1/test/ws/push", async (req) => {
    const body = await bodyOf(req);
    const userId = userIdOf(body);
    const frame = body.frame as Record<string, unknown> | undefined;
    if (!frame || typeof frame.type !== "string" || (frame.id !== undefined && typeof frame.id !== "string"))
      throw badRequest("frame gerekli");
    const sent = live.sendToUsers([userId], {
      v: 1,
      type: frame.type,
      ...(frame.id ? { id: frame.id as string } : {}),
      ...(frame.payload !== undefined ? { payload: frame.payload } : {}),
    });
    return { body: { sent } };
  });

  // The ticket endpoint answers `status` (404 or 500) until it is set back to null.
  router.add("POST", "/v1/test/ws/ticket", async (req) => {
    const { status } = await bodyOf(req);
    if (status !== null && status !== 404 && status !== 500)
      throw badRequest("status 404, 500 ya da null olmalı");
    faults.ticketStatus = status ?? undefined;
    return { body: { status } };
  });
}
