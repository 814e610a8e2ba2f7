import type { ServerResponse } from "node:http";
import { createDevice, createUser, publicUser } from "./accounts";
import type { ServiceContext } from "./context";
import { HttpError, type Request } from "./http";
import { testFaults } from "./testFaults";
import { issueTokens } from "./tokens";

/**
 * Controls that end-to-end tests use to arrange the service (accounts, injected failures).
 * Registered only when the ZELK_TEST_CONTROLS setting is on; the run command never sets it.
 */
export function registerTestControls(ctx: ServiceContext): void {
  const { db, router, settings } = ctx;
  if (!settings.testControls) return;
  router.add("POST", "/v1/test/session", async (req) => {
    const body = ((await req.json()) ?? {}) as { username?: unknown; identity_pubkey?: unknown };
    if (typeof body.username !== "string" || !body.username)
      throw new HttpError(400, "username gerekli", "bad_request");
    const user = createUser(db, { username: body.username, password_hash: "!test" });
    const identity = typeof body.identity_pubkey === "string" ? body.identity_pubkey : null;
    const deviceId = createDevice(db, user.id, { name: "Test Zelk", identity_pubkey: identity });
    return {
      body: { ...issueTokens(db, user.id, deviceId), user: publicUser(user), device: { id: deviceId } },
    };
  });

  registerFaultControls(ctx);
}

/** Injected failures and canned replies, so clients can be tested against every reply they must survive. */
function registerFaultControls({ db, router }: ServiceContext): void {
  // After `after` more appends, the next `count` appends of resumable uploads fail: "drop" cuts the
  // connection halfway through the chunk (the bytes before the cut are kept), "error" answers 503 without a
  // message.
  router.add("POST", "/v1/test/faults/append", async (req) => {
    const body = ((await req.json()) ?? {}) as { count?: unknown; kind?: unknown; after?: unknown };
    const whole = (value: unknown) => (typeof value === "number" && value >= 0 ? Math.floor(value) : 0);
    const kind = body.kind === "error" ? "error" : "drop";
    testFaults(db).appendFaults = { kind, skip: whole(body.after), remaining: whole(body.count) };
    return { body: { count: whole(body.count), kind, after: whole(body.after) } };
  });
  // The chunk size that new resumable uploads hand out (null restores the default).
  router.add("POST", "/v1/test/media/chunk", async (req) => {
    const body = ((await req.json()) ?? {}) as { bytes?: unknown };
    const bytes = typeof body.bytes === "number" && body.bytes > 0 ? Math.floor(body.bytes) : undefined;
    testFaults(db).uploadChunkBytes = bytes;
    return { body: { bytes: bytes ?? null } };
  });
  // Answers exactly the status, content type and body text named in the query.
  const cannedReply = (req: Request, res: ServerResponse) => {
    const query = req.url.searchParams;
    const status = Number(query.get("status") ?? 200);
    if (!Number.isInteger(status) || status < 200 || status > 599)
      throw new HttpError(400, "status", "bad_request");
    const text = query.get("body") ?? "";
    const headers: Record<string, string> = { "Content-Length": String(Buffer.byteLength(text)) };
    if (query.get("type")) headers["Content-Type"] = query.get("type") as string;
    res.writeHead(status, headers);
    res.end(status === 204 ? undefined : text);
    return "handled" as const;
  };
  for (const method of ["GET", "POST", "PUT", "PATCH", "DELETE"])
    router.add(method, "/v1/test/reply", cannedReply);
  // Reports the headers a request arrived with.
  router.add("GET", "/v1/test/echo", (req) => ({
    body: {
      authorization: req.headers.authorization ?? null,
      platform: req.headers["x-platform"] ?? null,
      content_type: req.headers["content-type"] ?? null,
    },
  }));
}
