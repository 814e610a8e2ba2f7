import { createHash } from "node:crypto";
import type { Db } from "./db";
import { HttpError } from "./http";

export const RATE_LIMITED_TEXT = "Çok fazla istek gönderildi. Biraz bekleyip tekrar dene.";

/** Keys a limiter remembers at most; past that the oldest window is forgotten first. */
export const MAX_RATE_KEYS = 10_000;

export interface RateWindow {
  start: number;
  count: number;
}

/** Where a limiter keeps its windows: in memory, or in the database when it must outlive a restart. */
export interface RateWindows {
  get(key: string): RateWindow | undefined;
  put(key: string, window: RateWindow): void;
}

/** Windows in memory, the oldest forgotten first when full (a Map keeps insertion order). */
export function memoryWindows(maxKeys = MAX_RATE_KEYS): RateWindows {
  const windows = new Map<string, RateWindow>();
  return {
    get: (key) => windows.get(key),
    put: (key, window) => {
      windows.delete(key);
      while (windows.size >= maxKeys) {
        const oldest = windows.keys().next().value as string;
        windows.delete(oldest);
      }
      windows.set(key, window);
    },
  };
}

/**
 * Windows in the database under one scope, so limits that protect accounts hold across restarts. Keys are
 * stored hashed: they hold addresses, numbers and names.
 */
export function storedWindows(db: Db, scope: string, maxKeys = MAX_RATE_KEYS): RateWindows {
  const keyHash = (key: string) => createHash("sha256").update(key).digest("hex");
  const select = db.prepare("SELECT start, count FROM rate_windows WHERE scope = ? AND key_hash = ?");
  const upsert = db.prepare(
    `INSERT INTO rate_windows (scope, key_hash, start, count) VALUES (?, ?, ?, ?)
     ON CONFLICT (scope, key_hash) DO UPDATE SET start = excluded.start, count = excluded.count`,
  );
  const size = db.prepare("SELECT COUNT(*) AS n FROM rate_windows WHERE scope = ?");
  const evictOldest = db.prepare(
    `DELETE FROM rate_windows WHERE scope = ? AND key_hash IN
       (SELECT key_hash FROM rate_windows WHERE scope = ? ORDER BY start LIMIT ?)`,
  );
  return {
    get: (key) => select.get(scope, keyHash(key)) as RateWindow | undefined,
    put: (key, window) => {
      const hash = keyHash(key);
      if (!select.get(scope, hash)) {
        const { n } = size.get(scope) as { n: number };
        if (n >= maxKeys) evictOldest.run(scope, scope, n - maxKeys + 1);
      }
      upsert.run(scope, hash, window.start, window.count);
    },
  };
}

export interface RateLimitOptions {
  now?: () => number;
  windows?: RateWindows;
}

/**
 * A fixed-window count per key: at most `limit` counted calls per `windowMs`. `count` adds one and answers the
 * seconds to wait when that went over the limit (0 when within); `release` takes one back (a call that turned
 * out not to count).
 */
export function rateCounter(
  limit: number,
  windowMs: number,
  options: RateLimitOptions | (() => number) = {},
) {
  const { now = Date.now, windows = memoryWindows() } =
    typeof options === "function" ? { now: options } : options;
  const current = (key: string, time: number): RateWindow => {
    const window = windows.get(key);
    return window && time - window.start < windowMs ? window : { start: time, count: 0 };
  };
  const waitOf = (window: RateWindow, time: number) =>
    Math.max(1, Math.ceil((window.start + windowMs - time) / 1000));
  return {
    count(key: string): number {
      const time = now();
      const window = current(key, time);
      const next = { start: window.start, count: window.count + 1 };
      windows.put(key, next);
      return next.count > limit ? waitOf(next, time) : 0;
    },
    release(key: string): void {
      const window = windows.get(key);
      if (window && window.count > 0 && now() - window.start < windowMs)
        windows.put(key, { start: window.start, count: window.count - 1 });
    },
  };
}

export function rateLimited(retryAfter: number): HttpError {
  return new HttpError(429, RATE_LIMITED_TEXT, "rate_limited", retryAfter);
}

/**
 * A fixed-window limit per key: at most `limit` calls per `windowMs`. Over the limit it fails with a 429 that
 * names the seconds until the window opens again, which the client shows.
 */
export function rateLimiter(
  limit: number,
  windowMs: number,
  options: RateLimitOptions | (() => number) = {},
) {
  const counter = rateCounter(limit, windowMs, options);
  return function check(key: string): void {
    const retryAfter = counter.count(key);
    if (retryAfter > 0) throw rateLimited(retryAfter);
  };
}
