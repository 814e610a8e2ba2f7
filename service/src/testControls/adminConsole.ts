import { recordFailing, recordPassing } from "../admin/incidents";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";

const TEST_INSTANCE = "test-probe";

/** Incidents as a failing probe would open and close them, and lost replies of console changes. */
export function registerAdminConsoleControls(ctx: ServiceContext): void {
  const { db, router, clock, faults } = ctx;
  router.add("POST", "/v1/test/admin/incident", async (req) => {
    const body = await bodyOf(req);
    const code = typeof body.code === "string" && body.code ? body.code : "STORE_ERR";
    const checkId = typeof body.check_id === "string" && body.check_id ? body.check_id : "store";
    const status = body.severity === "warn" ? "warn" : "fail";
    return { body: { id: recordFailing(db, TEST_INSTANCE, { id: checkId, code, status }, clock.now()) } };
  });
  router.add("POST", "/v1/test/admin/incident/resolve", async (req) => {
    const checkId = (await bodyOf(req)).check_id;
    if (typeof checkId !== "string") throw new HttpError(400, "check_id", "bad_request");
    recordPassing(db, TEST_INSTANCE, checkId, clock.now());
    return { body: { ok: true } };
  });
  // The next `count` console changes are applied and then lose their reply.
  router.add("POST", "/v1/test/admin/drop-replies", async (req) => {
    const count = (await bodyOf(req)).count;
    let left = typeof count === "number" && count > 0 ? Math.floor(count) : 0;
    faults.dropAdminReply = () => {
      if (left <= 0) return false;
      left -= 1;
      return true;
    };
    return { body: { count: left } };
  });
}
