import { apiRequest } from "../api/request";
import { withDevCodeOnlyInDevelopment } from "./devCode";
import { deviceIdentityFields } from "./deviceIdentity";
import { type Session, type SignInReply, sessionFromSignIn, storeSession } from "./sessionRecord";

const post = <T>(path: string, body: unknown, signal?: AbortSignal) =>
  apiRequest<T>(path, { method: "POST", body: JSON.stringify(body), ...(signal ? { signal } : {}) });

async function signIn(path: string, body: Record<string, unknown>): Promise<Session> {
  const session = sessionFromSignIn(
    await post<SignInReply>(path, { ...body, ...(await deviceIdentityFields()) }),
  );
  storeSession(session);
  return session;
}

export async function sendEmailCode(email: string): Promise<{ dev_code?: string; [field: string]: unknown }> {
  return withDevCodeOnlyInDevelopment(await post<{ dev_code?: string }>("/v1/auth/email/send", { email }));
}

export function registerAccount(
  username: string,
  password: string,
  displayName: string,
  email = "",
  emailCode = "",
): Promise<Session> {
  return signIn("/v1/auth/register", {
    username,
    password,
    display_name: displayName,
    email,
    email_code: emailCode,
  });
}

/** `login` is a user name or an e-mail address. */
export function passwordLogin(login: string, password: string): Promise<Session> {
  return signIn("/v1/auth/login", { username: login, password });
}

export async function sendRecoveryCode(
  email: string,
  signal?: AbortSignal,
): Promise<{ ok?: boolean; dev_code?: string }> {
  return withDevCodeOnlyInDevelopment(
    await post<{ ok?: boolean; dev_code?: string }>("/v1/auth/password/recovery/send", { email }, signal),
  );
}

export function resetPassword(
  email: string,
  code: string,
  password: string,
  signal?: AbortSignal,
): Promise<{ ok?: boolean }> {
  return post("/v1/auth/password/recovery/reset", { email, code, password }, signal);
}

const MIN_PASSWORD_BYTES = 8;
const MAX_PASSWORD_BYTES = 72;

/** Counted in UTF-8 bytes, as the service's password hash sees them, not in characters. */
export function isValidPassword(text: string): boolean {
  const bytes = new TextEncoder().encode(text).length;
  return bytes >= MIN_PASSWORD_BYTES && bytes <= MAX_PASSWORD_BYTES;
}

export function normaliseRecoveryCode(text: string): string {
  return text.trim().toLowerCase();
}

export function isValidRecoveryCode(text: string): boolean {
  return /^[0-9a-f]{32}$/.test(normaliseRecoveryCode(text));
}
