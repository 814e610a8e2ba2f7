export interface LocalService {
  /** The address it listens on, e.g. "http://127.0.0.1:41234". */
  url: string;
  /** Ends the service (SIGTERM, then SIGKILL after 5 s); safe to call twice. */
  stop(): Promise<void>;
}

export function startLocalService(options?: {
  env?: Record<string, string>;
  timeout?: number;
}): Promise<LocalService>;
