/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SERVICE_ORIGIN?: string;
  readonly VITE_DESKTOP_SERVICE_ORIGIN?: string;
  readonly VITE_WEB_APP_URL?: string;
  readonly VITE_DEV_DEPLOYMENT?: string;
  readonly VITE_IDENTITY_PROVIDER_BASE?: string;
  readonly VITE_IDENTITY_PROVIDER_KEY?: string;
}

/** The languages that ship a pack, set by the build. */
declare const __PACK_LANGUAGES__: readonly string[] | undefined;
