import type { Session } from "./sessionRecord";

/** A refresh token that was spent, and the session the service gave for it. */
export interface Handover {
  spent: string;
  session: Session;
}

/**
 * The record of recent refreshes that the tab holding the refresh lock leaves for the next holder. Local
 * storage reaches other tabs with a delay, so a tab that takes the lock right after another released it
 * can still read the old session there; this record is written and read in single database transactions,
 * which every tab sees in order.
 */
export interface RefreshHandovers {
  read(): Promise<Handover[]>;
  /** Resolves once the record is durable for every tab. */
  record(handover: Handover): Promise<void>;
}

/** Enough to follow every refresh a lagging read of local storage can miss. */
export const KEPT_HANDOVERS = 16;

const DATABASE = "zelk-session";
const STORE = "handovers";
const RECORD = "recent";

/** The newest session reached from `stored` by following the recorded refreshes. */
export function latestSession(stored: Session, handovers: Handover[]): Session {
  let latest = stored;
  for (let step = 0; step < handovers.length; step++) {
    const next = handovers.find((handover) => handover.spent === latest.refresh_token);
    if (!next) break;
    latest = next.session;
  }
  return latest;
}

const appended = (kept: Handover[], handover: Handover) => [...kept, handover].slice(-KEPT_HANDOVERS);

function settle<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function finished(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = transaction.onerror = () => reject(transaction.error);
  });
}

/** The handovers in this slot's own database (the slot confines database names). */
export function databaseHandovers(factory: IDBFactory | undefined = globalThis.indexedDB): RefreshHandovers {
  const open = async (): Promise<IDBDatabase> => {
    if (!factory) throw new Error("no database");
    const request = factory.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    return settle(request);
  };
  const withDatabase = async <T>(work: (db: IDBDatabase) => Promise<T>): Promise<T> => {
    const db = await open();
    try {
      return await work(db);
    } finally {
      db.close();
    }
  };
  return {
    read: () =>
      withDatabase(async (db) => {
        const stored = await settle(db.transaction(STORE, "readonly").objectStore(STORE).get(RECORD));
        return Array.isArray(stored) ? (stored as Handover[]) : [];
      }),
    record: (handover) =>
      withDatabase(async (db) => {
        const transaction = db.transaction(STORE, "readwrite");
        const done = finished(transaction);
        const store = transaction.objectStore(STORE);
        const reading = store.get(RECORD);
        // Read and write in one transaction, so two recorders never drop each other's handover.
        reading.onsuccess = () => {
          const stored = reading.result;
          store.put(appended(Array.isArray(stored) ? stored : [], handover), RECORD);
        };
        await done;
      }),
  };
}

/** Handovers kept in this page only: for a page without a database, and for tests. */
export function memoryHandovers(): RefreshHandovers {
  let kept: Handover[] = [];
  return {
    read: async () => kept,
    record: async (handover) => {
      kept = appended(kept, handover);
    },
  };
}
