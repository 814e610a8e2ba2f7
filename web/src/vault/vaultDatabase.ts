/** The "zelk-vault" database: one object store "kv" with out-of-line string keys. */
const DATABASE_NAME = "zelk-vault";
const STORE = "kv";

export const WRAP_ENTRY = "wrap";
export const SNAPSHOT_ENTRY = "blob";
export const CACHE_ENTRY_PREFIX = "cache:";
/** Snapshots that no key opened, kept unchanged for a start with the right key. */
export const SET_ASIDE_PREFIX = "aside:";
/** A random mark written with every snapshot, so a page sees cheaply whether another page wrote since. */
export const SNAPSHOT_STAMP_ENTRY = "blob-stamp";

function settle<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function completion(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error("transaction aborted"));
  });
}

/** One opened connection; every snapshot write and cache operation opens its own and closes it. */
export class VaultDatabase {
  private constructor(private readonly db: IDBDatabase) {}

  static open(factory: IDBFactory): Promise<VaultDatabase> {
    return new Promise((resolve, reject) => {
      const request = factory.open(DATABASE_NAME, 1);
      request.onupgradeneeded = () => {
        if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
      };
      request.onsuccess = () => resolve(new VaultDatabase(request.result));
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error("vault database blocked"));
    });
  }

  get(key: string): Promise<unknown> {
    return settle(this.db.transaction(STORE, "readonly").objectStore(STORE).get(key));
  }

  /** Several values read in one transaction, so they belong to the same moment. */
  getMany(keys: readonly string[]): Promise<unknown[]> {
    const store = this.db.transaction(STORE, "readonly").objectStore(STORE);
    return Promise.all(keys.map((key) => settle(store.get(key))));
  }

  async put(key: string, value: unknown): Promise<void> {
    await this.putMany([[key, value]]);
  }

  /** Several values written in one transaction: all of them or none. */
  async putMany(entries: ReadonlyArray<readonly [string, unknown]>): Promise<void> {
    const tx = this.db.transaction(STORE, "readwrite");
    for (const [key, value] of entries) tx.objectStore(STORE).put(value, key);
    await completion(tx);
  }

  async delete(key: string): Promise<void> {
    const tx = this.db.transaction(STORE, "readwrite");
    tx.objectStore(STORE).delete(key);
    await completion(tx);
  }

  /** Every key beginning with the prefix (string keys sort so that a prefix is one range). */
  keysWithPrefix(prefix: string): Promise<string[]> {
    const range = IDBKeyRange.bound(prefix, `${prefix}\uffff`);
    const store = this.db.transaction(STORE, "readonly").objectStore(STORE);
    return settle(store.getAllKeys(range)).then((keys) =>
      keys.filter((k): k is string => typeof k === "string"),
    );
  }

  async deleteWithPrefix(prefix: string): Promise<void> {
    const tx = this.db.transaction(STORE, "readwrite");
    tx.objectStore(STORE).delete(IDBKeyRange.bound(prefix, `${prefix}\uffff`));
    await completion(tx);
  }

  /** Moves a value to another key in one transaction, so it is never lost half-way. */
  async move(from: string, to: string): Promise<void> {
    const tx = this.db.transaction(STORE, "readwrite");
    const store = tx.objectStore(STORE);
    const request = store.get(from);
    request.onsuccess = () => {
      if (request.result === undefined) return;
      store.put(request.result, to);
      store.delete(from);
    };
    await completion(tx);
  }

  close(): void {
    this.db.close();
  }
}

/** Runs one piece of work on a freshly opened database and always closes it. */
export async function withVaultDatabase<T>(
  factory: IDBFactory,
  work: (db: VaultDatabase) => Promise<T>,
): Promise<T> {
  const db = await VaultDatabase.open(factory);
  try {
    return await work(db);
  } finally {
    db.close();
  }
}
