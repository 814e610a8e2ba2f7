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
  };
}
