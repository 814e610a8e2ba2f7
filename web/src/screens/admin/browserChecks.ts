import { resolveServiceUrl } from "../../api/serviceUrl";
import type { Check } from "./issues";
import { socketProbeCheck } from "./socketProbe";

type Fetch = typeof fetch;

const plainGet = (fetcher: Fetch, path: string, signal: AbortSignal) =>
  fetcher(resolveServiceUrl(path), { method: "GET", cache: "no-store", credentials: "omit", signal });

/** A health path answers 2xx with a JSON object whose `ok` is true. */
async function healthCheck(id: string, path: string, fetcher: Fetch, signal: AbortSignal): Promise<Check> {
  const started = performance.now();
  const latency = () => Math.round(performance.now() - started);
  try {
    const reply = await plainGet(fetcher, path, signal);
    const type = reply.headers.get("content-type") ?? "";
    let ok = false;
    if (reply.ok && type.includes("application/json")) {
      const body: unknown = await reply.json().catch(() => null);
      ok = !!body && typeof body === "object" && (body as { ok?: unknown }).ok === true;
    }
    return ok
      ? {
          id,
          kind: "browser",
          status: "ok",
          code: "HTTP_OK",
          detail: `http ${reply.status} · json ok`,
          latency_ms: latency(),
        }
      : {
          id,
          kind: "browser",
          status: "fail",
          code: "HTTP_DOWN",
          detail: `http ${reply.status} · ${type || "invalid content"}`,
          latency_ms: latency(),
        };
  } catch {
    return {
      id,
      kind: "browser",
      status: "fail",
      code: "HTTP_DOWN",
      detail: "fetch failed",
      latency_ms: latency(),
    };
  }
}

/** The live path exists when it refuses a plain request: 400, 401 or 426. */
async function socketPathCheck(fetcher: Fetch, signal: AbortSignal): Promise<Check> {
  const started = performance.now();
  const latency = () => Math.round(performance.now() - started);
  try {
    const reply = await plainGet(fetcher, "/v1/ws", signal);
    const ok = [400, 401, 426].includes(reply.status);
    return {
      id: "browser_ws",
      kind: "browser",
      status: ok ? "ok" : "fail",
      code: ok ? "WS_PATH_OK" : "WS_PATH_DOWN",
      detail: `http ${reply.status}`,
      latency_ms: latency(),
    };
  } catch {
    return {
      id: "browser_ws",
      kind: "browser",
      status: "fail",
      code: "WS_PATH_DOWN",
      detail: "fetch failed",
      latency_ms: latency(),
    };
  }
}

/** The checks this browser makes itself along the path a user's client takes; the socket probe needs a token. */
export function browserChecks(
  signal: AbortSignal,
  fetcher: Fetch = fetch,
  accessToken = "",
): Promise<Check[]> {
  return Promise.all([
    healthCheck("browser_healthz", "/healthz", fetcher, signal),
    healthCheck("browser_readyz", "/readyz", fetcher, signal),
    socketPathCheck(fetcher, signal),
    ...(accessToken ? [socketProbeCheck(accessToken, signal, { fetcher })] : []),
  ]);
}
