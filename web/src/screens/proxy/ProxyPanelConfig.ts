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

export const INVALID_HOST_TEXT = "Proxy sunucu adresi geçersiz";
export const INVALID_PORT_TEXT = "Proxy portu 1-65535 arasında olmalıdır";

/** The start of the host's error text when the desktop's secret store refuses the proxy password. */
export const PASSWORD_NOT_STORED_PREFIX = "Proxy parolası anahtarlığa kaydedilemedi: ";
export const SAVE_FAILED_TEXT = "Proxy kaydedilemedi";

const PASSWORD_NOT_STORED_EN =
  "The proxy password could not be kept in the system keyring. Save without a password, or unlock the keyring and try again.";
const PASSWORD_NOT_STORED_TEXTS: Readonly<Record<string, string>> = {
  en: PASSWORD_NOT_STORED_EN,
  tr: "Proxy parolası sistem anahtarlığına kaydedilemedi. Parolasız kaydedebilir ya da anahtarlığı açıp yeniden deneyebilirsin.",
};

/**
 * The status line after a failed save: the panel's own check, why a password could not be kept (in the
 * user's language), or the generic text for any other host error, which arrives as a plain text.
 */
export function saveFailureText(error: unknown, lang: string): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string" && error.startsWith(PASSWORD_NOT_STORED_PREFIX)) {
    return PASSWORD_NOT_STORED_TEXTS[lang] ?? PASSWORD_NOT_STORED_EN;
  }
  return SAVE_FAILED_TEXT;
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

/** The first problem of an enabled record, or nothing; a disabled record is always acceptable. */
export function proxyValidationError(config: ProxyConfig): string | undefined {
  if (!config.enabled) return undefined;
  if (!config.host || FORBIDDEN_HOST.test(config.host)) return INVALID_HOST_TEXT;
  if (!Number.isInteger(config.port) || config.port < 1 || config.port > 65535) return INVALID_PORT_TEXT;
  return undefined;
}

/** The port field's text: the stored port, or the default one when none is stored. */
export const portFieldText = (port: number) => String(port > 0 ? port : DEFAULT_PROXY_PORT);
