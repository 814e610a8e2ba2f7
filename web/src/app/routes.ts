/** The administration console's route. */
export const ADMIN_ROUTE = "/admin/";
/** The web messenger's route; the console links back to it. */
export const WEB_ROUTE = "/web/";

function currentPath(): string {
  try {
    return window.location.pathname;
  } catch {
    return "/";
  }
}

/** True for "/admin" (any number of trailing slashes) and for any path whose last segment is "admin". */
export function isAdminRoute(path: string = currentPath()): boolean {
  const trimmed = path.replace(/\/+$/, "") || "/";
  return trimmed === "/admin" || trimmed.endsWith("/admin");
}

const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The call-link id of the address's "guest_call" parameter when it has the UUID shape. */
export function guestCallLinkId(search: string = window.location.search): string | undefined {
  const value = new URLSearchParams(search).get("guest_call");
  return value && UUID_SHAPE.test(value) ? value : undefined;
}
