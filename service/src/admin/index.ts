import type { ServiceContext } from "../context";
import { registerAccountAdministration } from "./accounts";
import { connectionLog } from "./connections";
import { recordFailing, recordPassing, registerIncidents } from "./incidents";
import { probeRunner } from "./probes";
import { eventLog, registerReports } from "./reports";

/** The operators' console: health reports, the incident monitor fed by the service's own probes, accounts. */
export function registerAdminConsole(ctx: ServiceContext): void {
  const log = eventLog();
  const at = (ms: number) => new Date(ms).toISOString();
  log.add({ ts: at(ctx.clock.now()), level: "info", code: "BOOT", message: "service started", detail: "" });
  const probes = probeRunner(ctx, {
    onFailing(check, when) {
      recordFailing(ctx.db, probes.instance, check, when);
      log.add({
        ts: at(when),
        level: check.status === "fail" ? "fail" : "warn",
        code: check.code,
        message: check.id,
        detail: check.detail,
      });
    },
    onPassing(check, when) {
      recordPassing(ctx.db, probes.instance, check.id, when);
    },
  });
  registerReports(ctx, probes, log, connectionLog(ctx.live, ctx.clock));
  registerIncidents(ctx, probes);
  registerAccountAdministration(ctx);
}
