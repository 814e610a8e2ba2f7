import { apiRequest } from "../api/request";
import type { Session, SessionUser } from "./sessionRecord";

export interface RefreshReply {
  access_token: string;
  refresh_token: string;
  user: SessionUser;
  device_id: string;
}

/** Spends the session's refresh token for a new pair (the reply is already a flat session record). */
export async function refreshSession(session: Session): Promise<Session> {
  const reply = await apiRequest<RefreshReply>("/v1/auth/refresh", {
    method: "POST",
    body: JSON.stringify({ refresh_token: session.refresh_token }),
  });
  return {
    access_token: reply.access_token,
    refresh_token: reply.refresh_token,
    user: reply.user,
    device_id: reply.device_id,
  };
}

/** Revokes a refresh token at the service; kept alive so a closing page still sends it. */
export async function revokeRefreshToken(token: string): Promise<void> {
  if (!token) return;
  await apiRequest("/v1/auth/logout", {
    method: "POST",
    body: JSON.stringify({ refresh_token: token }),
    keepalive: true,
  });
}

export function revokeSession(session: Session): Promise<void> {
  return revokeRefreshToken(session.refresh_token);
}
