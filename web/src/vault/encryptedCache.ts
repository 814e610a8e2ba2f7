import { openSealed, sealBytes } from "./sealedValue";
import { CACHE_ENTRY_PREFIX, withVaultDatabase } from "./vaultDatabase";
import type { VaultEnvironment } from "./vaultEnvironment";
import { chooseWrappingKey, readWrapEntry } from "./wrappingKey";

export interface EncryptedCache {
  put(name: string, text: string): Promise<void>;
  get(name: string): Promise<string | undefined>;
  removePrefix(prefix: string): Promise<void>;
}

/** How the cache reaches the store's key choice: it waits for the load and respects a locked store. */
export interface CacheKeyAccess {
  ready(): Promise<void>;
  hostKey(): Promise<CryptoKey | undefined>;
  mayCreateKey(): boolean;
}

/** Named texts encrypted one by one, straight in the database (the offline message cache). */
export function createEncryptedCache(env: VaultEnvironment, keys: CacheKeyAccess): EncryptedCache {
  const facilities = () => {
    const cryptoApi = env.crypto();
    const factory = env.indexedDB();
    return cryptoApi && factory ? { cryptoApi, factory } : undefined;
  };

  return {
    async put(name, text) {
      await keys.ready();
      const found = facilities();
      if (!found) return;
      await withVaultDatabase(found.factory, async (db) => {
        const wrapping = await chooseWrappingKey(
          found.cryptoApi,
          db,
          await keys.hostKey(),
          keys.mayCreateKey(),
        );
        if (!wrapping) return;
        const sealed = await sealBytes(found.cryptoApi, wrapping.key, new TextEncoder().encode(text));
        await db.put(CACHE_ENTRY_PREFIX + name, sealed);
      }).catch(() => undefined);
    },

    async get(name) {
      await keys.ready();
      const found = facilities();
      if (!found) return undefined;
      return withVaultDatabase(found.factory, async (db) => {
        const stored = await db.get(CACHE_ENTRY_PREFIX + name);
        if (stored === undefined) return undefined;
        // Entries written before the desktop key replaced the browser key still open with "wrap".
        for (const key of [await keys.hostKey(), await readWrapEntry(db)]) {
          if (!key) continue;
          const plaintext = await openSealed(found.cryptoApi, key, stored);
          if (plaintext) return new TextDecoder().decode(plaintext);
        }
        return undefined;
      }).catch(() => undefined);
    },

    async removePrefix(prefix) {
      const found = facilities();
      if (!found) return;
      await withVaultDatabase(found.factory, (db) => db.deleteWithPrefix(CACHE_ENTRY_PREFIX + prefix)).catch(
        () => undefined,
      );
    },
  };
}
