/** Shown when no reply arrived at all (network failure, refused connection, proxy failure, abort). */
export const NETWORK_ERROR_TEXT = "Sunucuya ulaşılamıyor. Bağlantını kontrol edip tekrar dene.";
/** Shown for a 5xx reply that carries no message of its own (HTML error pages of proxies and the like). */
export const SERVER_UNAVAILABLE_TEXT = "Sunucu geçici olarak kullanılamıyor. Tekrar dene.";
/** The service rejected text it cannot store (invalid byte sequences). */
export const INVALID_TEXT_TEXT = "Metin geçersiz karakter içeriyor. Tekrar dene.";

/** The error of every failed service request. */
export class ApiError extends Error {
  override readonly name = "ApiError";
  /** HTTP status; 0 when no reply arrived. */
  readonly status: number;
  readonly code: string | undefined;
  /** Seconds the user must wait; 0 when the service named no wait. */
  readonly retryAfter: number;
  readonly reglockToken: string | undefined;

  constructor(message: string, status: number, code?: string, retryAfter = 0, reglockToken?: string) {
    super(message);
    this.status = status;
    this.code = code;
    this.retryAfter = retryAfter;
    this.reglockToken = reglockToken;
  }
}

export type SessionBoundaryCode = "session_missing" | "session_changed";

const BOUNDARY_TEXTS: Record<SessionBoundaryCode, string> = {
  session_missing: "Oturum sona erdi; işlem iptal edildi",
  session_changed: "Hesap veya cihaz değişti; eski işlem iptal edildi",
};

/** Stops an operation whose session is gone or now belongs to another account or device. */
export class SessionRequestBoundaryError extends Error {
  override readonly name = "SessionRequestBoundaryError";
  readonly code: SessionBoundaryCode;

  constructor(code: SessionBoundaryCode) {
    super(BOUNDARY_TEXTS[code]);
    this.code = code;
  }
}

export function networkError(): ApiError {
  return new ApiError(NETWORK_ERROR_TEXT, 0, "network_error");
}

function messageOf(error: unknown): string {
  if (typeof error !== "object" || error === null) return "";
  const message = (error as { message?: unknown }).message;
  return typeof message === "string" ? message : "";
}

/** True when the service no longer accepts the credentials. */
export function isAuthFailure(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const status = (error as { status?: unknown }).status;
  return status === 401 || status === 403;
}

/** The text shown for a failed action: the error's own message, with the wait the service asked for. */
export function friendlyErrorText(error: unknown, fallback: string): string {
  const message = messageOf(error);
  const lower = message.toLowerCase();
  if (lower.includes("22021") || lower.includes("utf8") || lower.includes("byte sequence"))
    return INVALID_TEXT_TEXT;
  const retryAfter = (error as { retryAfter?: unknown } | null)?.retryAfter;
  if (typeof retryAfter === "number" && retryAfter > 0) return `${message} (${retryAfter} sn)`;
  return message || fallback;
}
