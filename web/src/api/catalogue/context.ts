import { apiRequest } from "../request";
import { type ApiSession, readStoredSession, tokenForRequest } from "../session";

export type ServiceRecord = Record<string, unknown>;

export interface CallOptions {
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

/** What every area of the catalogue builds its operations on. */
export interface OperationContext {
  /** The token to send now; throws the boundary error when the session ended or changed. */
  token(): string;
  /** One JSON operation: the token is chosen right before sending. */
  call<T = ServiceRecord>(method: string, path: string, body?: unknown, options?: CallOptions): Promise<T>;
}

export interface CatalogueDependencies {
  /** Reads the session now stored for this tab's account slot. */
  loadStoredSession?: () => ApiSession | null | undefined;
}

export function operationContext(
  session: ApiSession,
  dependencies: CatalogueDependencies = {},
): OperationContext {
  const load = dependencies.loadStoredSession ?? readStoredSession;
  const token = () => tokenForRequest(session, load());
  return {
    token,
    async call<T>(method: string, path: string, body?: unknown, options: CallOptions = {}): Promise<T> {
      return apiRequest<T>(
        path,
        {
          method,
          body: body === undefined ? null : JSON.stringify(body),
          ...(options.headers ? { headers: options.headers } : {}),
          ...(options.signal ? { signal: options.signal } : {}),
        },
        token(),
      );
    },
  };
}

export const ADMIN_CSRF = { "X-Admin-CSRF": "1" } as const;
