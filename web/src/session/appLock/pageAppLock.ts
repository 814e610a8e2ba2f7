import { flushVault, vaultGet, vaultReady, vaultRemove, vaultSet } from "../../vault/vault";
import { type AppLock, createAppLock } from "./appLock";

let page: AppLock | undefined;

/** The page's app lock over the encrypted store and the browser's storages, made on first use. */
export function pageAppLock(): AppLock {
  page ??= createAppLock({
    record: { get: vaultGet, set: vaultSet, remove: vaultRemove },
    shared: () => globalThis.localStorage,
    tab: () => globalThis.sessionStorage,
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    persist: flushVault,
  });
  return page;
}

/** Resolves once the lock record can be read (the encrypted store has loaded). */
export const appLockReady = (): Promise<void> => vaultReady();
