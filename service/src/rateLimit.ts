import { HttpError } from "./http";

export const RATE_LIMITED_TEXT = "Çok fazla istek gönderildi. Biraz bekleyip tekrar dene.";

/**
 * A fixed-window limit per key: at most `limit` calls per `windowMs`. Over the limit it fails with a 429 that
 * names the seconds until the window opens again, which the client shows.
 */
export function rateLimiter(limit: number, windowMs: number, now: () => number = Date.now) {
  const windows = new Map<string, { start: number; count: number }>();
  return function check(key: string): void {
    const time = now();
    let window = windows.get(key);
    if (!window || time - window.start >= windowMs) {
      if (windows.size > 10_000) windows.clear();
      window = { start: time, count: 0 };
      windows.set(key, window);
    }
    window.count += 1;
    if (window.count > limit) {
      const retryAfter = Math.max(1, Math.ceil((window.start + windowMs - time) / 1000));
      throw new HttpError(429, RATE_LIMITED_TEXT, "rate_limited", retryAfter);
    }
  };
}
