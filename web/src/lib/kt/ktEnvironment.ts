import { operationContext } from "../../api/catalogue/context";
import { vaultGet, vaultReady } from "../../vault/vault";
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
function sessionLogAccess(session: KtSession): KtLogAccess {
  const context = operationContext(session);
  return ktLogAccessOver((path) => context.call("GET", path));
}

/** The public half of this device's identity record in the encrypted local store, read and never created. */
async function storedIdentityKey(): Promise<string | undefined> {
  await vaultReady();
  const record = JSON.parse(vaultGet("brontavel.identity") ?? "null") as { publicKey?: unknown } | null;
  return typeof record?.publicKey === "string" ? record.publicKey : undefined;
}

let current: KtEnvironment = {
  logAccess: sessionLogAccess,
  storage: () => globalThis.localStorage,
  showBanner: () => {},
  ownIdentityKey: storedIdentityKey,
};

export function ktEnvironment(): KtEnvironment {
  return current;
}

export function configureKtEnvironment(overrides: Partial<KtEnvironment>): void {
  current = { ...current, ...overrides };
}
