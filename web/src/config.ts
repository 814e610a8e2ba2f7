// Build settings. The service origin is empty in the shipped web build, where the service serves the
// client itself; the desktop build points it at the service.
const env = import.meta.env;

function trimOrigin(value: string | undefined): string {
  return (value ?? "").trim().replace(/\/+$/, "");
}

export const APP_VERSION = "1.1.73";
export const serviceOrigin: string = trimOrigin(env.VITE_SERVICE_ORIGIN);
/** Used inside the desktop host when the build names no service origin. */
export const defaultDesktopServiceOrigin: string =
  trimOrigin(env.VITE_DESKTOP_SERVICE_ORIGIN) || "http://127.0.0.1:8787";
export const webAppAddress: string = (env.VITE_WEB_APP_URL ?? "").trim();
/** Development deployments show service-provided debug codes; production builds never do. */
export const isDevelopmentDeployment: boolean = env.VITE_DEV_DEPLOYMENT === "true";
/** The identity provider that sends phone codes for the project (its REST base, version 1). */
export const identityProviderBase: string =
  trimOrigin(env.VITE_IDENTITY_PROVIDER_BASE) || "https://identitytoolkit.googleapis.com/v1";
/** The project's 39-character web API key; the shipped build replaces this placeholder. */
export const identityProviderKey: string =
  (env.VITE_IDENTITY_PROVIDER_KEY ?? "").trim() || "AIzaLocalPlaceholderIdentityProviderKey";
