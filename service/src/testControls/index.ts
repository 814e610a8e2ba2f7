import type { AuthArea } from "../auth";
import { registerAuthTestControls } from "../auth/authTestControls";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";
import { registerTestAccounts } from "./accounts";
import { registerAdminConsoleControls } from "./adminConsole";
import { registerFaultControls } from "./faults";
import { registerKeyPlanting } from "./keyPlanting";
import { registerKtControls } from "./kt";
import { registerLiveControls } from "./live";
import { registerMessageForging } from "./messageForging";
import { registerRefreshCounter } from "./refreshCounter";

/**
 * Controls that tests use to arrange the service (accounts, time, injected failures), all under "/v1/test/".
 * Registered only when the ZELK_TEST_CONTROLS setting is on; the run command never sets it.
 */
export function registerTestControls(ctx: ServiceContext, auth: AuthArea): void {
  // Moves the service's clock forward, so tests reach the expiry of codes and tokens without waiting.
  ctx.router.add("POST", "/v1/test/auth/clock", async (req) => {
    const seconds = (await bodyOf(req)).advance_seconds;
    if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0)
      throw new HttpError(400, "advance_seconds", "bad_request");
    ctx.clock.advance(seconds);
    return { body: { now: new Date(ctx.clock.now()).toISOString() } };
  });
  registerTestAccounts(ctx);
  registerFaultControls(ctx);
  registerKtControls(ctx);
  registerKeyPlanting(ctx);
  registerRefreshCounter(ctx);
  registerMessageForging(ctx);
  registerLiveControls(ctx);
  registerAuthTestControls(auth);
  registerAdminConsoleControls(ctx);
}
