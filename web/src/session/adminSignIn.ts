import { ADMIN_CSRF } from "../api/catalogue/context";
import { apiRequest } from "../api/request";
import { adminSessionFrom, type Session, type SessionUser } from "./sessionRecord";

interface AdminReply {
  access_token: string;
  user: SessionUser;
  device_id: string;
}

// The administrator's refresh token is an HttpOnly cookie of the service's origin; the header makes
// every cookie-carrying call impossible to forge from a plain form on another site.
const cookieCall = (path: string, body?: unknown, keepalive = false) =>
  apiRequest<AdminReply>(path, {
    method: "POST",
    credentials: "same-origin",
    headers: { ...ADMIN_CSRF },
    body: body === undefined ? null : JSON.stringify(body),
    keepalive,
  });

export async function adminLogin(username: string, password: string, totp = ""): Promise<Session> {
  const reply = await cookieCall("/v1/auth/admin/login", {
    username,
    password,
    ...(totp ? { totp } : {}),
    platform: "web-admin",
    device_name: "Zelk Admin",
  });
  return adminSessionFrom(reply);
}

export async function adminRefresh(): Promise<Session> {
  return adminSessionFrom(await cookieCall("/v1/auth/admin/refresh"));
}

export async function adminLogout(): Promise<void> {
  await cookieCall("/v1/auth/admin/logout", undefined, true);
}
