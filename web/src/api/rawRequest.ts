// Requests whose body or reply is not JSON: they map failures to their own texts.
import { ApiError } from "./errors";
import { detectPlatform } from "./platform";
import { parseReplyText, readReplyText, sendServiceRequest } from "./request";

export interface RawRequest {
  method?: string;
  body?: BodyInit | null;
  headers?: Record<string, string>;
  /** Whether to send "X-Platform" (only where the operation asks for it). */
  platform?: boolean;
  signal?: AbortSignal;
}

/** Sends a raw request with the bearer token; no reply at all fails with `networkText`. */
export async function rawRequest(
  path: string,
  request: RawRequest,
  token: string,
  networkText: string,
): Promise<Response> {
  const headers = new Headers(request.headers);
  if (request.platform) headers.set("X-Platform", detectPlatform());
  try {
    return await sendServiceRequest(
      path,
      { method: request.method ?? "GET", body: request.body ?? null, signal: request.signal },
      headers,
      token,
    );
  } catch {
    throw new ApiError(networkText, 0, "network_error");
  }
}

/** The failure of a raw reply: the service's message when it sent one, else the operation's own text. */
export async function rawFailure(response: Response, fallback: string): Promise<ApiError> {
  return failureFromBody(response.status, parseReplyText(await response.text().catch(() => "")), fallback);
}

export function failureFromBody(status: number, body: Record<string, unknown>, fallback: string): ApiError {
  const error =
    typeof body.error === "object" && body.error !== null ? (body.error as Record<string, unknown>) : {};
  const message = typeof error.message === "string" && error.message ? error.message : fallback;
  const retryAfter = Number(error.retry_after);
  return new ApiError(
    message,
    status,
    typeof error.code === "string" ? error.code : undefined,
    Number.isFinite(retryAfter) && retryAfter > 0 ? retryAfter : 0,
  );
}

/** A raw request whose 2xx reply is JSON; failures (and no reply) read as `fallback` unless the service says more. */
export async function rawJsonRequest<T>(
  path: string,
  request: RawRequest,
  token: string,
  fallback: string,
): Promise<T> {
  const response = await rawRequest(path, request, token, fallback);
  if (!response.ok) throw await rawFailure(response, fallback);
  return parseReplyText(await readReplyText(response)) as T;
}
