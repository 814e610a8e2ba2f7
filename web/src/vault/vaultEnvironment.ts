import { hostBridge } from "../api/hostBridge";
import { pageSealer, type Sealer } from "./offThreadSealer";
import { browserTabCoordination, type TabCoordination } from "./tabCoordination";
import type { HostSecretSource } from "./wrappingKey";

/** Everything the store touches outside itself, so tests and benchmarks can supply their own. */
export interface VaultEnvironment {
  storage(): Storage | undefined;
  indexedDB(): IDBFactory | undefined;
  crypto(): Crypto | undefined;
  hostSecret: HostSecretSource;
  /** Monotonic milliseconds, for slicing long work. */
  now(): number;
  /** Wall-clock milliseconds since the epoch. */
  epochMs(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** Encrypts a snapshot; large ones go off the main thread where the platform allows. */
  seal?: Sealer;
  /** This page's link to the other pages of the slot; without it the page writes alone. */
  tabs?(): TabCoordination;
  /** Observes finished snapshot writes (size in bytes). */
  onSnapshotWritten?(bytes: number): void;
}

function guarded<T>(read: () => T): T | undefined {
  try {
    return read();
  } catch {
    return undefined;
  }
}

/**
 * The page's own facilities, looked up at each use so that the account slot's storage confinement,
 * installed at start, applies.
 */
export function browserVaultEnvironment(): VaultEnvironment {
  const bridge = hostBridge();
  return {
    storage: () => guarded(() => globalThis.localStorage),
    indexedDB: () => guarded(() => globalThis.indexedDB),
    crypto: () => (globalThis.crypto?.subtle ? globalThis.crypto : undefined),
    hostSecret: bridge ? () => bridge.invoke("vault_secret", {}) : undefined,
    seal: pageSealer(),
    tabs: browserTabCoordination,
    now: () => performance.now(),
    epochMs: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}
