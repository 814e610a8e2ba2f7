import type { ServiceContext } from "../context";
import { HttpError } from "../http";

/**
 * Test control: how many refresh tokens a device has spent, read from the record of spent tokens that
 * reuse detection keeps. Lets tests check that tabs sharing one session refresh it only once.
 */
export function registerRefreshCounter({ db, router }: ServiceContext): void {
  router.add("GET", "/v1/test/devices/{device}/refreshes", (req) => {
    const device = req.params.device ?? "";
    const known = db.prepare("SELECT 1 FROM devices WHERE id = ?").get(device);
    if (!known) throw new HttpError(404, "no such device", "not_found");
    const row = db
      .prepare("SELECT COUNT(*) AS count FROM spent_refresh_tokens WHERE device_id = ?")
      .get(device) as {
      count: number;
    };
    return { body: { refreshes: row.count } };
  });
}
