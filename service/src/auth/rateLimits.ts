import type { Db } from "../db";
import { rateCounter, rateLimiter, storedWindows } from "../rateLimit";

const MINUTE = 60_000;

/**
 * The sign-in area's limits, one set per running service; each check throws a 429 with `retry_after`. Limits per
 * account or number are tight and kept in the database, so a restart does not reopen them; limits per client
 * address are loose, since many people may share one address.
 */
export function authLimits(db: Db, now: () => number) {
  const stored = (scope: string) => ({ now, windows: storedWindows(db, scope) });
  return {
    /** One code per address or number each minute (the screens' cooldown), a few per hour. */
    codePerTarget: rateLimiter(1, MINUTE, stored("code_per_target")),
    codesPerTargetHourly: rateLimiter(8, 60 * MINUTE, stored("codes_per_target_hourly")),
    codesPerClient: rateLimiter(300, 10 * MINUTE, now),
    /**
     * Wrong passwords per account and client address together: a stranger's guesses do not lock the owner out
     * from elsewhere. The ceiling per account, over every address, stops guessing spread over many addresses.
     */
    loginFailuresPerSource: rateCounter(10, 15 * MINUTE, stored("login_failures_per_source")),
    loginFailuresPerAccount: rateCounter(100, 15 * MINUTE, stored("login_failures_per_account")),
    loginPerClient: rateLimiter(600, 15 * MINUTE, now),
    /** Wrong administrator one-time codes per account: the password alone must not allow guessing them. */
    adminCodeFailures: rateCounter(10, 15 * MINUTE, stored("admin_code_failures")),
    pinPerAccount: rateLimiter(10, 60 * MINUTE, stored("pin_per_account")),
    stepUpPerAccount: rateLimiter(10, 15 * MINUTE, stored("step_up_per_account")),
    linkCodesPerClient: rateLimiter(600, 10 * MINUTE, now),
    registrationsPerClient: rateLimiter(300, 60 * MINUTE, now),
  };
}

export type AuthLimits = ReturnType<typeof authLimits>;
