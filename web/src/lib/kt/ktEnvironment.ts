import { operationContext } from "../../api/catalogue/context";
import { type KtLogAccess, ktLogAccessOver } from "./logAccess";
import type { KeyValueStorage } from "./logState";

/** The members of a session record the log checks read. */
export interface KtSession {
  access_token: string;
  user?: { id?: string } | null;
  device_id?: string;
}

/** Everything the device checks reach outside themselves; the app wires it once, tests pass their own. */
export interface KtEnvironment {
  logAccess(session: KtSession): KtLogAccess;
  storage(): KeyValueStorage | undefined;
  /** Shows a main-screen banner for `durationMs`. */
  showBanner(message: string, durationMs: number): void;
  /** This device's identity public key (base64), when it has one. */
  ownIdentityKey(): Promise<string | undefined>;
}

/** The session's own request function, which picks its freshest token right before each call. */
export function sessionLogAccess(session: KtSession): KtLogAccess {
  const context = operationContext(session);
  return ktLogAccessOver((path) => context.call("GET", path));
}

let current: KtEnvironment | undefined;

export function ktEnvironment(): KtEnvironment {
  if (!current) throw new Error("The key-log checks ran before the page was wired");
  return current;
}

/** Sets the page's environment; the app does it once, before any check runs. */
export function installKtEnvironment(environment: KtEnvironment): void {
  current = environment;
}

/** Replaces members of the page's environment (the banner, once the main screen shows one). */
export function configureKtEnvironment(overrides: Partial<KtEnvironment>): void {
  current = { ...ktEnvironment(), ...overrides };
}
