import { isDevelopmentDeployment } from "../config";

/**
 * One-time codes that a development service echoes back are shown only by development builds; a
 * production build drops them, whatever the service sends.
 */
export function withDevCodeOnlyInDevelopment<T extends { dev_code?: unknown }>(
  reply: T,
  development: boolean = isDevelopmentDeployment,
): T {
  if (development || !("dev_code" in reply)) return reply;
  const { dev_code: _dropped, ...rest } = reply;
  return rest as T;
}
