import { ApiError } from "./errors";

/** Every console request gives up after this long. */
export const REQUEST_LIMIT_MS = 8000;

export const TIMEOUT_TEXT = "TIMEOUT · 8s";

/**
 * Runs a request with its own abort signal, aborted after `ms` or when `outer` aborts. The caller is released
 * at the abort even when the request ignores its signal. A time-out fails as an `ApiError` without status,
 * like any request that got no reply.
 */
export async function withTimeLimit<T>(
  run: (signal: AbortSignal) => Promise<T>,
  options: { ms?: number; outer?: AbortSignal } = {},
): Promise<T> {
  const controller = new AbortController();
  let timedOut = false;
  const stopped = new Promise<never>((_, reject) => {
    controller.signal.addEventListener(
      "abort",
      () =>
        reject(
          timedOut ? new ApiError(TIMEOUT_TEXT, 0, "timeout") : new DOMException("aborted", "AbortError"),
        ),
      { once: true },
    );
  });
  const stop = () => controller.abort();
  options.outer?.addEventListener("abort", stop, { once: true });
  if (options.outer?.aborted) controller.abort();
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, options.ms ?? REQUEST_LIMIT_MS);
  try {
    return await Promise.race([run(controller.signal), stopped]);
  } catch (error) {
    if (timedOut) throw new ApiError(TIMEOUT_TEXT, 0, "timeout");
    throw error;
  } finally {
    clearTimeout(timer);
    options.outer?.removeEventListener("abort", stop);
  }
}
