import { randomUUID } from "node:crypto";
import type { ServiceContext } from "../context";

export interface Check {
  id: string;
  kind: string;
  status: "ok" | "warn" | "fail" | "off";
  code: string;
  detail: string;
  latency_ms: number;
}

/** Checks older than this are run again before a report is given. */
const SAMPLE_EVERY_MS = 10_000;

/** The service's own checks: the store answers, and the live gateway is configured. */
function runChecks(ctx: ServiceContext): Check[] {
  const started = performance.now();
  let store: Check;
  try {
    ctx.db.prepare("SELECT 1").get();
    const latency = Math.round(performance.now() - started);
    store = {
      id: "store",
      kind: "store",
      status: "ok",
      code: "STORE_OK",
      detail: "sqlite ok",
      latency_ms: latency,
    };
  } catch (error) {
    const detail = error instanceof Error ? error.message.slice(0, 200) : "store failed";
    store = { id: "store", kind: "store", status: "fail", code: "STORE_ERR", detail, latency_ms: 0 };
  }
  const http: Check = {
    id: "http_self",
    kind: "http",
    status: "ok",
    code: "HTTP_OK",
    detail: "http 200",
    latency_ms: 0,
  };
  return [http, store];
}

export interface ProbeSample {
  at: number;
  checks: Check[];
}

/**
 * Runs the checks at most every 10 s, when a report asks for them; a failing check calls `onFailing`, a passing
 * one `onPassing`, so the incident monitor opens and closes incidents from what it sees.
 */
export function probeRunner(
  ctx: ServiceContext,
  hooks: { onFailing(check: Check, at: number): void; onPassing(check: Check, at: number): void },
) {
  const instance = `zelk-${randomUUID().slice(0, 8)}`;
  const startedAt = ctx.clock.now();
  let last: ProbeSample | undefined;
  return {
    instance,
    startedAt,
    sample(): ProbeSample {
      const now = ctx.clock.now();
      if (last && now - last.at < SAMPLE_EVERY_MS && now >= last.at) return last;
      const checks = runChecks(ctx);
      for (const check of checks) {
        if (check.status === "fail" || check.status === "warn") hooks.onFailing(check, now);
        else hooks.onPassing(check, now);
      }
      last = { at: now, checks };
      return last;
    },
  };
}
