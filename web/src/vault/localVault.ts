import { createStore, type StoreApi } from "zustand/vanilla";
import { migrateLegacyHistory } from "./legacyHistory";
import { openSealed, sealForStorage } from "./sealedValue";
import { decodeSnapshot, SnapshotEncoder } from "./snapshotCodec";
import {
  SET_ASIDE_PREFIX,
  SNAPSHOT_ENTRY,
  SNAPSHOT_STAMP_ENTRY,
  type VaultDatabase,
  WRAP_ENTRY,
  withVaultDatabase,
} from "./vaultDatabase";
import type { VaultEnvironment } from "./vaultEnvironment";
import { IDENTITY_KEY, isKeyMaterial, isVaultedKey, LEGACY_HISTORY_PREFIX } from "./vaultedKeys";
import { chooseWrappingKey, hostKeyOnce, readWrapEntry } from "./wrappingKey";

/**
 * - "loading": the snapshot is being read;
 * - "open": vaulted keys are loaded and changes are written;
 * - "locked": a stored snapshot cannot be read now (no desktop key, database failure); changes stay
 *   in memory and the stored snapshot is left untouched;
 * - "unavailable": no database or crypto interface: nothing is stored.
 */
export type VaultStatus = "loading" | "open" | "locked" | "unavailable";

/** What the user is told once about the store: earlier data set aside, or a store that cannot open now. */
export type VaultNotice = "set-aside" | "locked";

export interface VaultState {
  status: VaultStatus;
  /** Shown once, then dismissed. */
  notice: VaultNotice | undefined;
  /**
   * Earlier data of this slot could not be opened and was set aside, and nothing replaced its keys
   * since: new keys may be made only when the user chooses to start over.
   */
  setAside: boolean;
}

/** How many snapshots that no key opened are kept for a later start with the right key. */
export const SET_ASIDE_KEPT = 3;

export const WRITE_COALESCE_MS = 250;
const SLICE_MS = 8;

export interface LocalVault {
  ready(): Promise<void>;
  get(key: string): string | undefined;
  set(key: string, text: string): void;
  remove(key: string): void;
  removePrefix(prefix: string): void;
  snapshot(): Record<string, string>;
  replaceAll(entries: Record<string, string>): void;
  flush(): Promise<void>;
  readonly state: StoreApi<VaultState>;
  dismissNotice(): void;
  /** The user chose to start over without the data that was set aside. */
  startOver(): void;
  /** The page-life host key, shared with the encrypted cache. */
  hostKey(): Promise<CryptoKey | undefined>;
}

type MapChange = (map: Map<string, string>) => void;

interface LoadedSnapshot {
  entries: Map<string, string>;
  needsRewrap: boolean;
}

export function createLocalVault(env: VaultEnvironment): LocalVault {
  const map = new Map<string, string>();
  const state = createStore<VaultState>(() => ({ status: "loading", notice: undefined, setAside: false }));
  const hostKey = hostKeyOnce(env.crypto, env.hostSecret);
  // Changes made while the load runs, replayed over the loaded snapshot so none is lost.
  let changesDuringLoad: MapChange[] | undefined = [];
  // Vaulted keys read from plain storage; their plain copies go once the snapshot holds them.
  const adoptedFromPlain = new Set<string>();
  let loading: Promise<void> | undefined;
  let writeChain: Promise<void> = Promise.resolve();
  let writeTimer: unknown;
  const encoder = new SnapshotEncoder();
  // Other tabs of the slot write the same snapshot. Each write merges: the stored snapshot as the
  // last writer left it, with this page's own changes (not yet written) on top.
  const tabs = env.tabs?.();
  const unwritten = new Map<string, number>();
  let changeCount = 0;
  // The stamp of the stored snapshot that the map agrees with, apart from `unwritten` keys.
  let seenStamp: unknown;

  const storage = () => env.storage();
  const plainGet = (key: string) => guarded(() => storage()?.getItem(key) ?? undefined);
  const plainSet = (key: string, text: string) => guarded(() => storage()?.setItem(key, text));
  const plainRemove = (key: string) => guarded(() => storage()?.removeItem(key));
  const plainKeys = (): string[] =>
    guarded(() => {
      const store = storage();
      if (!store) return [];
      const keys: string[] = [];
      for (let i = 0; i < store.length; i++) {
        const key = store.key(i);
        if (key !== null) keys.push(key);
      }
      return keys;
    }) ?? [];

  const setStatus = (status: VaultStatus, notice?: VaultNotice) =>
    state.setState({ status, notice: notice ?? state.getState().notice });

  function change(apply: MapChange): void {
    apply(map);
    changesDuringLoad?.push(apply);
  }

  function markUnwritten(key: string): void {
    if (isVaultedKey(key)) unwritten.set(key, ++changeCount);
  }

  /** Runs a change of many keys and marks every vaulted key it touched. */
  function tracked(work: () => void): void {
    const before = new Map([...map].filter(([key]) => isVaultedKey(key)));
    work();
    for (const [key, value] of map) if (before.get(key) !== value) markUnwritten(key);
    for (const key of before.keys()) if (!map.has(key)) markUnwritten(key);
  }

  /** Takes another tab's written values for every vaulted key this page has not changed itself. */
  function adoptStored(stored: Map<string, string>): void {
    for (const [key, value] of stored) if (isVaultedKey(key) && !unwritten.has(key)) map.set(key, value);
    for (const key of [...map.keys()]) {
      if (isVaultedKey(key) && !unwritten.has(key) && !stored.has(key)) map.delete(key);
    }
    // Another tab of the slot started over: its keys answer the question here too.
    if (map.has(IDENTITY_KEY) && state.getState().setAside) state.setState({ setAside: false });
  }

  function ready(): Promise<void> {
    loading ??= load().catch(() => {
      // The load never fails its callers; an unexpected fault before the map was filled locks the store.
      if (changesDuringLoad) {
        finishLoad(new Map());
        setStatus("locked", "locked");
      }
    });
    return loading;
  }

  function finishLoad(entries: Map<string, string>): void {
    const replay = changesDuringLoad ?? [];
    changesDuringLoad = undefined;
    map.clear();
    for (const [key, value] of entries) map.set(key, value);
    for (const apply of replay) apply(map);
  }

  async function load(): Promise<void> {
    const cryptoApi = env.crypto();
    const factory = env.indexedDB();
    if (!cryptoApi || !factory) {
      finishLoad(new Map());
      setStatus("unavailable");
      return;
    }
    const desktopKey = await hostKey();
    // A failed read must never let a later write replace what could not be read: stay locked.
    const outcome = await withVaultDatabase(factory, (db) =>
      openStoredSnapshot(cryptoApi, db, desktopKey),
    ).catch(() => "locked" as const);
    if (outcome === "locked") {
      finishLoad(new Map());
      setStatus("locked", "locked");
      return;
    }
    let needsWrite = false;
    if (outcome.kind === "loaded") {
      seenStamp = outcome.stamp;
      finishLoad(outcome.snapshot.entries);
    } else {
      const copied = new Map<string, string>();
      for (const key of plainKeys()) {
        if (!isVaultedKey(key) && !key.startsWith(LEGACY_HISTORY_PREFIX)) continue;
        const value = plainGet(key);
        if (value !== undefined) copied.set(key, value);
      }
      finishLoad(copied);
      for (const key of copied.keys()) markUnwritten(key);
      needsWrite = true;
    }
    tabs?.listen((stamp) => {
      if (stamp !== seenStamp) void chain(catchUpWithOtherTabs);
    });
    setStatus("open", outcome.kind === "fresh" && outcome.setAside ? "set-aside" : undefined);
    const needsRewrap = outcome.kind === "loaded" && outcome.snapshot.needsRewrap;
    const persist = () =>
      persistSnapshot(cryptoApi, factory).then(
        () => true,
        () => false,
      );
    if (needsWrite) await persist();
    let migrated = false;
    tracked(() => {
      migrated = migrateLegacyHistory(map, plainRemove);
    });
    if ((migrated || needsRewrap) && (await persist()) && needsRewrap) {
      await withVaultDatabase(factory, (db) => db.delete(WRAP_ENTRY)).catch(() => undefined);
    }
    for (const key of map.keys()) if (isVaultedKey(key)) plainRemove(key);
    // Still without keys of its own while earlier data waits aside, the slot must not get new ones
    // behind the user's back, in this page life or the next.
    if (!map.has(IDENTITY_KEY)) {
      const waitingAside = await withVaultDatabase(factory, (db) =>
        db.keysWithPrefix(SET_ASIDE_PREFIX),
      ).catch(() => []);
      state.setState({ setAside: waitingAside.length > 0 });
    }
  }

  type StoredOutcome =
    | "locked"
    | { kind: "loaded"; snapshot: LoadedSnapshot; stamp?: unknown }
    | { kind: "fresh"; setAside: boolean };

  async function openStoredSnapshot(
    cryptoApi: Crypto,
    db: VaultDatabase,
    desktopKey: CryptoKey | undefined,
  ): Promise<StoredOutcome> {
    const candidates = await candidateKeys(db, desktopKey);
    const [stored, stamp] = await db.getMany([SNAPSHOT_ENTRY, SNAPSHOT_STAMP_ENTRY]);
    if (stored !== undefined) {
      const snapshot = await openWithCandidates(cryptoApi, candidates, stored);
      if (snapshot) return { kind: "loaded", snapshot, stamp };
      // Inside the desktop host without its key the snapshot is most likely under that key: wait for it.
      if (env.hostSecret && !desktopKey) return "locked";
      await setAside(cryptoApi, db);
    }
    const restored = await restoreSetAside(cryptoApi, db, candidates);
    if (restored) return { kind: "loaded", snapshot: restored };
    return { kind: "fresh", setAside: stored !== undefined };
  }

  /** The keys that may open a stored snapshot, in the order to try them. */
  async function candidateKeys(db: VaultDatabase, desktopKey: CryptoKey | undefined): Promise<CryptoKey[]> {
    const wrap = await readWrapEntry(db);
    return [desktopKey ?? wrap, desktopKey ? wrap : undefined].filter(
      (key): key is CryptoKey => key !== undefined,
    );
  }

  /** Moves the stored snapshot aside, keeping only the newest few set-aside copies. */
  async function setAside(cryptoApi: Crypto, db: VaultDatabase): Promise<void> {
    await db.move(SNAPSHOT_ENTRY, `${SET_ASIDE_PREFIX}${env.epochMs()}-${randomSuffix(cryptoApi)}`);
    const kept = (await db.keysWithPrefix(SET_ASIDE_PREFIX)).sort();
    for (const key of kept.slice(0, -SET_ASIDE_KEPT)) await db.delete(key);
  }

  /**
   * Brings the map up to the stored snapshot when another tab wrote since this page last saw it. Before
   * a write, a stored snapshot that no key opens is set aside, so the write never destroys it.
   */
  async function catchUp(cryptoApi: Crypto, db: VaultDatabase, beforeWrite: boolean): Promise<void> {
    const [stamp] = await db.getMany([SNAPSHOT_STAMP_ENTRY]);
    if (stamp === seenStamp) return;
    const [stored, storedStamp] = await db.getMany([SNAPSHOT_ENTRY, SNAPSHOT_STAMP_ENTRY]);
    if (stored === undefined) return;
    const snapshot = await openWithCandidates(cryptoApi, await candidateKeys(db, await hostKey()), stored);
    if (!snapshot) {
      if (beforeWrite) await setAside(cryptoApi, db);
      return;
    }
    adoptStored(snapshot.entries);
    seenStamp = storedStamp;
  }

  async function catchUpWithOtherTabs(): Promise<void> {
    await ready();
    const cryptoApi = env.crypto();
    const factory = env.indexedDB();
    if (state.getState().status !== "open" || !cryptoApi || !factory) return;
    await withVaultDatabase(factory, (db) => catchUp(cryptoApi, db, false));
  }

  async function openWithCandidates(
    cryptoApi: Crypto,
    candidates: CryptoKey[],
    stored: unknown,
  ): Promise<LoadedSnapshot | undefined> {
    for (const [index, key] of candidates.entries()) {
      const plaintext = await openSealed(cryptoApi, key, stored);
      const entries = plaintext && decodeSnapshot(plaintext);
      if (entries) return { entries, needsRewrap: index > 0 };
    }
    return undefined;
  }

  /** A snapshot set aside earlier that the keys of this start open becomes the live one again. */
  async function restoreSetAside(
    cryptoApi: Crypto,
    db: VaultDatabase,
    candidates: CryptoKey[],
  ): Promise<LoadedSnapshot | undefined> {
    const asideKeys = (await db.keysWithPrefix(SET_ASIDE_PREFIX)).sort().reverse();
    for (const asideKey of asideKeys) {
      const snapshot = await openWithCandidates(cryptoApi, candidates, await db.get(asideKey));
      if (!snapshot) continue;
      await db.move(asideKey, SNAPSHOT_ENTRY);
      return snapshot;
    }
    return undefined;
  }

  async function persistSnapshot(cryptoApi: Crypto, factory: IDBFactory): Promise<void> {
    const exclusive = tabs ? tabs.exclusive.bind(tabs) : <T>(work: () => Promise<T>) => work();
    const outcome = await exclusive(() =>
      withVaultDatabase(factory, async (db) => {
        const wrapping = await chooseWrappingKey(cryptoApi, db, await hostKey(), true);
        if (!wrapping) return undefined;
        await catchUp(cryptoApi, db, true);
        // Taken together, so a change made while the write runs stays unwritten for the next one.
        const marks = new Map(unwritten);
        const entries = [...map].filter(([key]) => isVaultedKey(key));
        const adopted = [...adoptedFromPlain];
        const plaintext = await encoder.encode(entries, {
          now: env.now,
          sliceMs: SLICE_MS,
          yieldToEventLoop: () => new Promise((resume) => env.setTimer(resume, 0)),
        });
        const sealed = await (env.seal ?? sealForStorage)(cryptoApi, wrapping.key, plaintext);
        const stamp = randomSuffix(cryptoApi, 12);
        await db
          .putMany([
            [SNAPSHOT_ENTRY, sealed],
            [SNAPSHOT_STAMP_ENTRY, stamp],
          ])
          .catch(async (error: unknown) => {
            // A database that refuses Blobs still takes the same bytes as a plain binary value.
            if (!(sealed instanceof Blob)) throw error;
            const bytes = new Uint8Array(await sealed.arrayBuffer());
            await db.putMany([
              [SNAPSHOT_ENTRY, bytes],
              [SNAPSHOT_STAMP_ENTRY, stamp],
            ]);
          });
        seenStamp = stamp;
        const bytes = sealed instanceof Uint8Array ? sealed.length : sealed.size;
        return { marks, entries, adopted, stamp, bytes };
      }),
    );
    if (!outcome) return;
    for (const [key, mark] of outcome.marks) if (unwritten.get(key) === mark) unwritten.delete(key);
    const written = new Map(outcome.entries);
    for (const key of outcome.adopted) {
      if (written.get(key) === plainGet(key)) plainRemove(key);
      adoptedFromPlain.delete(key);
    }
    tabs?.announce(outcome.stamp);
    env.onSnapshotWritten?.(outcome.bytes);
  }

  async function writeWhenLoaded(): Promise<void> {
    await ready();
    const cryptoApi = env.crypto();
    const factory = env.indexedDB();
    if (state.getState().status !== "open" || !cryptoApi || !factory) return;
    await persistSnapshot(cryptoApi, factory);
  }

  /** Writes and catch-ups run one after another, whether the previous one succeeded or not. */
  function chain(work: () => Promise<void>): Promise<void> {
    writeChain = writeChain.then(work).catch(() => undefined);
    return writeChain;
  }

  const chainWrite = () => chain(writeWhenLoaded);

  function scheduleWrite(): void {
    if (writeTimer !== undefined) env.clearTimer(writeTimer);
    writeTimer = env.setTimer(() => {
      writeTimer = undefined;
      void chainWrite();
    }, WRITE_COALESCE_MS);
  }

  return {
    ready,
    hostKey,
    state,
    dismissNotice: () => state.setState({ notice: undefined }),
    startOver: () => state.setState({ setAside: false }),

    get(key) {
      const held = map.get(key);
      if (held !== undefined) return held;
      const plain = plainGet(key);
      if (plain !== undefined && isVaultedKey(key)) {
        map.set(key, plain);
        markUnwritten(key);
        adoptedFromPlain.add(key);
        scheduleWrite();
      }
      return plain;
    },

    set(key, text) {
      change((m) => m.set(key, text));
      markUnwritten(key);
      if (isVaultedKey(key)) {
        plainRemove(key);
        scheduleWrite();
      } else {
        plainSet(key, text);
      }
    },

    remove(key) {
      change((m) => m.delete(key));
      markUnwritten(key);
      plainRemove(key);
      if (isVaultedKey(key)) scheduleWrite();
    },

    removePrefix(prefix) {
      const removed = [...map.keys()].filter((key) => key.startsWith(prefix));
      change((m) => {
        for (const key of [...m.keys()]) if (key.startsWith(prefix)) m.delete(key);
      });
      for (const key of removed) markUnwritten(key);
      const plain = plainKeys().filter((key) => key.startsWith(prefix));
      for (const key of plain) plainRemove(key);
      // Any vaulted key gone must leave the snapshot too, whatever the prefix looks like.
      if ([...removed, ...plain].some(isVaultedKey)) scheduleWrite();
    },

    snapshot() {
      const all: Record<string, string> = Object.fromEntries(map);
      for (const key of plainKeys()) {
        if (map.has(key)) continue;
        const value = plainGet(key);
        if (value) all[key] = value;
      }
      return all;
    },

    replaceAll(entries) {
      for (const key of plainKeys()) if (isVaultedKey(key)) plainRemove(key);
      tracked(() =>
        change((m) => {
          for (const key of [...m.keys()]) if (isKeyMaterial(key)) m.delete(key);
          for (const [key, value] of Object.entries(entries)) m.set(key, value);
          migrateLegacyHistory(m, plainRemove);
        }),
      );
      scheduleWrite();
    },

    flush() {
      if (writeTimer !== undefined) env.clearTimer(writeTimer);
      writeTimer = undefined;
      return chainWrite();
    },
  };
}

function guarded<T>(work: () => T): T | undefined {
  try {
    return work();
  } catch {
    return undefined;
  }
}

function randomSuffix(cryptoApi: Crypto, bytes = 4): string {
  return Array.from(cryptoApi.getRandomValues(new Uint8Array(bytes)), (b) =>
    b.toString(16).padStart(2, "0"),
  ).join("");
}
