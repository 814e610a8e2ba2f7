import { errorText, type Translate } from "../../i18n/errorTexts";

/** The host's proxy record, as the host command bridge reads and stores it. */
export interface ProxyConfig {
  enabled: boolean;
  scheme: "socks5" | "http";
  host: string;
  /** 0 means none. */
  port: number;
  username: string;
  password: string;
}

export const DEFAULT_PROXY_PORT = 1080;

export const PROXY_DEFAULTS: ProxyConfig = {
  enabled: false,
  scheme: "socks5",
  host: "",
  port: DEFAULT_PROXY_PORT,
  username: "",
  password: "",
};

export const INVALID_HOST_KEY = "proxy.invalidHost";
export const INVALID_PORT_KEY = "proxy.invalidPort";

/** The start of the host's error text when the desktop's secret store refuses the proxy password. */
export const PASSWORD_NOT_STORED_PREFIX = "Proxy parolası anahtarlığa kaydedilemedi: ";

/**
 * The status line after a failed save, in the language of `t`: the panel's own check, why a password could
 * not be kept, or the generic text for any other host error, which arrives as a plain text.
 */
export function saveFailureText(error: unknown, t: Translate): string {
  if (typeof error === "string" && error.startsWith(PASSWORD_NOT_STORED_PREFIX)) {
    return t("proxy.passwordNotStored");
  }
  return errorText(error, t, "proxy.saveFailed");
}

const asText = (value: unknown) => (typeof value === "string" ? value : "");

/** Any record (a host reply may be partial or empty) as a proxy record the panel can show and send. */
export function normaliseProxyConfig(value: unknown): ProxyConfig {
  const record = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const port = record.port;
  return {
    enabled: record.enabled === true,
    scheme: asText(record.scheme).trim().toLowerCase() === "http" ? "http" : "socks5",
    host: asText(record.host).trim(),
    port: typeof port === "number" && Number.isInteger(port) && port >= 0 && port <= 65535 ? port : 0,
    username: asText(record.username),
    password: asText(record.password),
  };
}

// White space, URL delimiters and C0/DEL controls cannot be part of a host the proxy URL is built from.
// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what it refuses
const FORBIDDEN_HOST = /[\s/?#@\\\u0000-\u001f\u007f]/u;

/** The key of the first problem of an enabled record, or nothing; a disabled record is always acceptable. */
export function proxyValidationKey(config: ProxyConfig): string | undefined {
  if (!config.enabled) return undefined;
  if (!config.host || FORBIDDEN_HOST.test(config.host)) return INVALID_HOST_KEY;
  if (!Number.isInteger(config.port) || config.port < 1 || config.port > 65535) return INVALID_PORT_KEY;
  return undefined;
}

/** The port field's text: the stored port, or the default one when none is stored. */
export const portFieldText = (port: number) => String(port > 0 ? port : DEFAULT_PROXY_PORT);
