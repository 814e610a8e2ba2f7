import type { ServiceContext } from "./context";
import { HttpError } from "./http";
import { nowIso, requireCaller } from "./tokens";

const PLATFORMS = new Set(["web", "windows", "macos", "linux", "ios", "android"]);
const CATEGORIES = new Set(["unhandled_error", "unhandled_promise"]);
const VERSION_SHAPE = /^\d{1,4}(\.\d{1,4}){0,3}$/;
const FIELDS = ["category", "platform", "version"];
const RETENTION_MS = 30 * 24 * 60 * 60 * 1000;

interface Report {
  platform: string;
  version: string;
  category: string;
}

/** Exactly the three fields with known values: a report can never smuggle messages or stacks in. */
function parseReport(body: unknown): Report {
  const refuse = () => new HttpError(400, "Geçersiz tanılama raporu", "bad_request");
  if (typeof body !== "object" || body === null || Array.isArray(body)) throw refuse();
  if (Object.keys(body).sort().join() !== FIELDS.join()) throw refuse();
  const { platform, version, category } = body as Record<string, unknown>;
  if (typeof platform !== "string" || !PLATFORMS.has(platform)) throw refuse();
  if (typeof version !== "string" || !VERSION_SHAPE.test(version)) throw refuse();
  if (typeof category !== "string" || !CATEGORIES.has(category)) throw refuse();
  return { platform, version, category };
}

export function registerDiagnostics(ctx: ServiceContext): void {
  const { db, router, clock } = ctx;
  router.add("POST", "/v1/diagnostics", async (req) => {
    const caller = requireCaller(ctx, req);
    const report = parseReport(await req.json());
    const now = nowIso();
    db.prepare("DELETE FROM diagnostics_reports WHERE created_at < ?").run(
      new Date(clock.now() - RETENTION_MS).toISOString(),
    );
    db.prepare(
      `INSERT INTO diagnostics_reports (user_id, device_id, platform, version, category, created_at)
       VALUES (?, ?, ?, ?, ?, ?)`,
    ).run(caller.userId, caller.deviceId, report.platform, report.version, report.category, now);
    return undefined;
  });
}
