import { createEncryptedCache, type EncryptedCache } from "./encryptedCache";
import { createHistory } from "./history";
import { createLocalVault, type LocalVault } from "./localVault";
import type { VaultEnvironment } from "./vaultEnvironment";
import { IDENTITY_KEY } from "./vaultedKeys";

/** A page's encrypted local store, with the cache and the message history kept over it. */
export interface PageVault {
  store: LocalVault;
  cache: EncryptedCache;
  history: ReturnType<typeof createHistory>;
}

export function createPageVault(environment: VaultEnvironment): PageVault {
  const store = createLocalVault(environment);
  const cache = createEncryptedCache(environment, {
    ready: store.ready,
    hostKey: store.hostKey,
    mayCreateKey: () => store.state.getState().status === "open",
  });
  const history = createHistory({
    get: (key) => store.get(key),
    set: (key, text) => store.set(key, text),
    remove: (key) => store.remove(key),
    removePrefix: (prefix) => store.removePrefix(prefix),
    snapshot: () => store.snapshot(),
  });
  return { store, cache, history };
}

let page: PageVault | undefined;

/** Makes `vault` the page's one encrypted local store; the app does this once, before anything reads it. */
export function installPageVault(vault: PageVault): void {
  page = vault;
}

function pageVault(): PageVault {
  if (!page) throw new Error("The encrypted local store was used before the page was wired");
  return page;
}

export const vaultReady = (): Promise<void> => pageVault().store.ready();
export const vaultGet = (key: string): string | undefined => pageVault().store.get(key);
export const vaultSet = (key: string, text: string): void => pageVault().store.set(key, text);
export const vaultRemove = (key: string): void => pageVault().store.remove(key);
export const vaultRemovePrefix = (prefix: string): void => pageVault().store.removePrefix(prefix);
export const vaultSnapshot = (): Record<string, string> => pageVault().store.snapshot();
export const vaultReplaceAll = (entries: Record<string, string>): void =>
  pageVault().store.replaceAll(entries);
export const flushVault = (): Promise<void> => pageVault().store.flush();
/** Status and the one-time notice for the user (a snapshot set aside, a locked store). */
export const vaultState = (): LocalVault["state"] => pageVault().store.state;
export const dismissVaultNotice = (): void => pageVault().store.dismissNotice();
/** The user chose new keys over the data that was set aside. */
export const startVaultOver = (): void => pageVault().store.startOver();

/** The public half of this device's identity record, read once the store is open and never created. */
export async function vaultedIdentityKey(): Promise<string | undefined> {
  await vaultReady();
  const record = JSON.parse(vaultGet(IDENTITY_KEY) ?? "null") as { publicKey?: unknown } | null;
  return typeof record?.publicKey === "string" ? record.publicKey : undefined;
}

export const cachePut = (name: string, text: string): Promise<void> => pageVault().cache.put(name, text);
export const cacheGet = (name: string): Promise<string | undefined> => pageVault().cache.get(name);
export const cacheRemovePrefix = (prefix: string): Promise<void> => pageVault().cache.removePrefix(prefix);

type History = PageVault["history"];
export const historyLoad: History["historyLoad"] = (...args) => pageVault().history.historyLoad(...args);
export const historyGet: History["historyGet"] = (...args) => pageVault().history.historyGet(...args);
export const historyPut: History["historyPut"] = (...args) => pageVault().history.historyPut(...args);
export const historyDelete: History["historyDelete"] = (...args) =>
  pageVault().history.historyDelete(...args);
export const historyClearConversation: History["historyClearConversation"] = (...args) =>
  pageVault().history.historyClearConversation(...args);
export const historyClearOwner: History["historyClearOwner"] = (...args) =>
  pageVault().history.historyClearOwner(...args);
export const historySearch: History["historySearch"] = (...args) =>
  pageVault().history.historySearch(...args);
