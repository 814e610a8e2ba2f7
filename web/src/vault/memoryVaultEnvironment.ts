import { memoryTabCoordination } from "./tabCoordination";
import type { VaultEnvironment } from "./vaultEnvironment";

/** A plain key-value storage held in memory, for tests and benchmarks. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}

/** One device's persistent facilities; each `createLocalVault` over it is one page life (a tab). */
export function memoryVaultEnvironment(
  factory: IDBFactory,
  overrides: Partial<VaultEnvironment> = {},
): VaultEnvironment & { plain: MemoryStorage } {
  const plain = new MemoryStorage();
  return {
    plain,
    storage: () => plain,
    indexedDB: () => factory,
    crypto: () => globalThis.crypto,
    hostSecret: undefined,
    now: () => performance.now(),
    epochMs: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    tabs: memoryTabCoordination(),
    ...overrides,
  };
}
