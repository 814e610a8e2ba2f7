import { rateLimiter } from "../rateLimit";

const MINUTE = 60_000;

/**
 * The sign-in area's limits, one set per running service; each check throws a 429 with `retry_after`. Limits per
 * account or number are tight; limits per client address are loose, since many people may share one address.
 */
export function authLimits(now: () => number) {
  return {
    /** One code per address or number each minute (the screens' cooldown), a few per hour. */
    codePerTarget: rateLimiter(1, MINUTE, now),
    codesPerTargetHourly: rateLimiter(8, 60 * MINUTE, now),
    codesPerClient: rateLimiter(300, 10 * MINUTE, now),
    loginPerAccount: rateLimiter(10, 15 * MINUTE, now),
    loginPerClient: rateLimiter(600, 15 * MINUTE, now),
    pinPerAccount: rateLimiter(10, 60 * MINUTE, now),
    stepUpPerAccount: rateLimiter(10, 15 * MINUTE, now),
    linkCodesPerClient: rateLimiter(600, 10 * MINUTE, now),
    registrationsPerClient: rateLimiter(300, 60 * MINUTE, now),
  };
}

export type AuthLimits = ReturnType<typeof authLimits>;
