import type { RequestTimeLimits } from "./http";

/** The local service's settings, read once from the environment by the entry point. */
export interface ServiceSettings {
  host: string;
  /** 0 picks a free port (tests). */
  port: number;
  /** Database and key files live here; undefined keeps everything in memory. */
  dataDir: string | undefined;
  /** The built web client, served under "/web/" and "/admin/". */
  webDist: string | undefined;
  /** Origins allowed to call the service from another origin (the desktop host's page). */
  allowedOrigins: string[];
  /** Test-only controls under "/v1/test/" (arranging accounts, injecting failures). */
  testControls: boolean;
  /** A witness beside the key-transparency log cosigns its tree heads. */
  ktWitness?: boolean;
  /** Sign-in replies carry the one-time codes as `dev_code` (development runs and tests only). */
  devCodes?: boolean;
  /** Who sends phone codes: the service itself ("zelk") or the identity provider ("firebase"). */
  phoneProvider?: "zelk" | "firebase";
  recaptchaSiteKey?: string;
  /** The service answers the identity provider's two phone calls itself (no provider reachable here). */
  identityProviderStandIn?: boolean;
  /** The identity provider's project whose phone id tokens are accepted. */
  identityProviderProject?: string;
  /** The first administrator, created at start when absent; never a built-in password. */
  firstAdmin?: { username: string; password: string; totpSecret: string };
  /** Relying-party id of passkeys and the page origins allowed to use them (empty: https on the rp id). */
  passkeyRpId?: string;
  passkeyOrigins?: string[];
  /** Time limits on receiving a request (tests shorten them). */
  timeLimits?: Partial<RequestTimeLimits>;
  /** Frames one device may send on the live socket per window before it must wait (tests lower it). */
  liveSendLimit?: { count: number; windowMs: number };
  /** Administrator cookies get the Secure attribute (the service is reached over https). */
  secureCookies?: boolean;
}

export const DESKTOP_ORIGIN = "zelk-app://localhost";

export function settingsFromEnv(env: NodeJS.ProcessEnv): ServiceSettings {
  const port = Number(env.ZELK_SERVICE_PORT ?? 8787);
  if (!Number.isInteger(port) || port < 0 || port > 65535)
    throw new Error(`bad ZELK_SERVICE_PORT: ${env.ZELK_SERVICE_PORT}`);
  return {
    host: env.ZELK_SERVICE_HOST || "127.0.0.1",
    port,
    dataDir: env.ZELK_SERVICE_DATA || undefined,
    webDist: env.ZELK_WEB_DIST || undefined,
    allowedOrigins: (env.ZELK_ALLOWED_ORIGINS ?? DESKTOP_ORIGIN)
      .split(",")
      .map((origin) => origin.trim())
      .filter(Boolean),
    testControls: env.ZELK_TEST_CONTROLS === "1",
    ktWitness: env.ZELK_KT_WITNESS === "1",
    devCodes: env.ZELK_DEV_CODES === "1" || env.ZELK_TEST_CONTROLS === "1",
    phoneProvider: env.ZELK_PHONE_PROVIDER === "firebase" ? "firebase" : "zelk",
    recaptchaSiteKey: env.ZELK_RECAPTCHA_SITE_KEY ?? "",
    identityProviderStandIn: env.ZELK_IDP_STANDIN === "1" || env.ZELK_TEST_CONTROLS === "1",
    identityProviderProject: env.ZELK_IDP_PROJECT || "zelk-local",
    firstAdmin: firstAdminFromEnv(env),
    passkeyRpId: env.ZELK_PASSKEY_RP_ID || "localhost",
    passkeyOrigins: listOf(env.ZELK_PASSKEY_ORIGINS),
    secureCookies: env.ZELK_SECURE_COOKIES === "1",
  };
}

function listOf(value: string | undefined): string[] {
  return (value ?? "")
    .split(",")
    .map((item) => item.trim())
    .filter(Boolean);
}

function firstAdminFromEnv(env: NodeJS.ProcessEnv): ServiceSettings["firstAdmin"] {
  const username = env.ZELK_ADMIN_USERNAME?.trim();
  if (!username) return undefined;
  const password = env.ZELK_ADMIN_PASSWORD ?? "";
  const totpSecret = env.ZELK_ADMIN_TOTP_SECRET?.trim() ?? "";
  if (!password || !totpSecret)
    throw new Error("ZELK_ADMIN_USERNAME needs ZELK_ADMIN_PASSWORD and ZELK_ADMIN_TOTP_SECRET");
  return { username, password, totpSecret };
}
