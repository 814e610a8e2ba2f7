import { ApiError, networkError, SERVER_UNAVAILABLE_TEXT } from "./errors";
import { detectPlatform } from "./platform";
import { currentUrlSettings, isServiceUrl, resolveServiceUrl, type UrlSettings } from "./serviceUrl";

export type JsonObject = Record<string, unknown>;

export interface ApiRequestOptions {
  method?: string;
  body?: BodyInit | null;
  headers?: HeadersInit;
  signal?: AbortSignal;
  credentials?: RequestCredentials;
  keepalive?: boolean;
}

/**
 * Sends a request to the service URL of `path` with the standard headers. The bearer token goes only to the
 * service (or the page's own origin when no service origin is set), never to an absolute URL elsewhere.
 */
export async function sendServiceRequest(
  path: string,
  options: ApiRequestOptions,
  headers: Headers,
  token: string | undefined,
  settings: UrlSettings = currentUrlSettings(),
): Promise<Response> {
  const url = resolveServiceUrl(path, settings);
  if (token && isServiceUrl(url, settings)) headers.set("Authorization", `Bearer ${token}`);
  try {
    return await fetch(url, {
      method: options.method ?? "GET",
      body: options.body ?? null,
      headers,
      signal: options.signal ?? null,
      credentials: options.credentials ?? "same-origin",
      keepalive: options.keepalive ?? false,
    });
  } catch {
    throw networkError();
  }
}

/** Parses a reply body; an empty or unparsable body counts as an empty object. */
export function parseReplyText(text: string): JsonObject {
  if (!text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === "object" && parsed !== null ? (parsed as JsonObject) : {};
  } catch {
    return {};
  }
}

/** The `ApiError` for a non-2xx reply, from its parsed body. */
export function errorFromReply(status: number, statusText: string, body: JsonObject): ApiError {
  const error =
    typeof body.error === "object" && body.error !== null ? (body.error as Record<string, unknown>) : {};
  const message =
    typeof error.message === "string" && error.message
      ? error.message
      : status >= 500
        ? SERVER_UNAVAILABLE_TEXT
        : statusText;
  const code = typeof error.code === "string" ? error.code : undefined;
  const retryAfter = Number(error.retry_after);
  const reglockToken =
    typeof body.reglock_token === "string" && body.reglock_token ? body.reglock_token : undefined;
  return new ApiError(
    message,
    status,
    code,
    Number.isFinite(retryAfter) && retryAfter > 0 ? retryAfter : 0,
    reglockToken,
  );
}

/** Reads a whole reply; a connection that drops while the body arrives counts as no reply. */
export async function readReplyText(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    throw networkError();
  }
}

/** The JSON request function: every operation of the catalogue goes through it. */
export async function apiRequest<T = JsonObject>(
  path: string,
  options: ApiRequestOptions = {},
  token?: string,
  settings?: UrlSettings,
): Promise<T> {
  const headers = new Headers(options.headers);
  headers.set("Content-Type", "application/json; charset=utf-8");
  headers.set("X-Platform", detectPlatform());
  const response = await sendServiceRequest(path, options, headers, token, settings);
  const body = parseReplyText(await readReplyText(response));
  if (!response.ok) throw errorFromReply(response.status, response.statusText, body);
  return body as T;
}
