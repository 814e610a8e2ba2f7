import { createEncryptedCache } from "./encryptedCache";
import { createHistory } from "./history";
import { createLocalVault } from "./localVault";
import { browserVaultEnvironment } from "./vaultEnvironment";

/** The page's one encrypted local store. */
const environment = browserVaultEnvironment();
const vault = createLocalVault(environment);
const cache = createEncryptedCache(environment, {
  ready: vault.ready,
  hostKey: vault.hostKey,
  mayCreateKey: () => vault.state.getState().status === "open",
});
const history = createHistory({
  get: (key) => vault.get(key),
  set: (key, text) => vault.set(key, text),
  remove: (key) => vault.remove(key),
  removePrefix: (prefix) => vault.removePrefix(prefix),
  snapshot: () => vault.snapshot(),
});

export const vaultReady = (): Promise<void> => vault.ready();
export const vaultGet = (key: string): string | undefined => vault.get(key);
export const vaultSet = (key: string, text: string): void => vault.set(key, text);
export const vaultRemove = (key: string): void => vault.remove(key);
export const vaultRemovePrefix = (prefix: string): void => vault.removePrefix(prefix);
export const vaultSnapshot = (): Record<string, string> => vault.snapshot();
export const vaultReplaceAll = (entries: Record<string, string>): void => vault.replaceAll(entries);
export const flushVault = (): Promise<void> => vault.flush();
/** Status and the one-time notice for the user (a snapshot set aside, a locked store). */
export const vaultState = vault.state;
export const dismissVaultNotice = (): void => vault.dismissNotice();
/** The user chose new keys over the data that was set aside. */
export const startVaultOver = (): void => vault.startOver();

export const cachePut = (name: string, text: string): Promise<void> => cache.put(name, text);
export const cacheGet = (name: string): Promise<string | undefined> => cache.get(name);
export const cacheRemovePrefix = (prefix: string): Promise<void> => cache.removePrefix(prefix);

export const {
  historyLoad,
  historyGet,
  historyPut,
  historyDelete,
  historyClearConversation,
  historyClearOwner,
  historySearch,
} = history;
