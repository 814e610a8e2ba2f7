import type { IncomingMessage, ServerResponse } from "node:http";

export const ALLOWED_REQUEST_HEADERS = [
  "Content-Type",
  "X-Platform",
  "Authorization",
  "X-Step-Up-Token",
  "X-Admin-CSRF",
  "Upload-Offset",
];

const EXPOSED_HEADERS = ["Upload-Offset", "Upload-Length", "Retry-After", "Location"];

/**
 * The desktop client's page comes from the host's own scheme, so its requests are cross-origin.
 * Only the listed origins get CORS headers; credentials stay same-origin (administrator cookies).
 */
export function applyCors(
  req: IncomingMessage,
  res: ServerResponse,
  allowedOrigins: readonly string[],
): void {
  const origin = req.headers.origin;
  if (!origin || !allowedOrigins.includes(origin)) return;
  res.setHeader("Access-Control-Allow-Origin", origin);
  res.setHeader("Vary", "Origin");
  res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS");
  res.setHeader("Access-Control-Allow-Headers", ALLOWED_REQUEST_HEADERS.join(", "));
  res.setHeader("Access-Control-Expose-Headers", EXPOSED_HEADERS.join(", "));
  res.setHeader("Access-Control-Max-Age", "600");
}
