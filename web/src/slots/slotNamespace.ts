import { findSlot, normalizeUserId, parseRegistry, type RawStorage } from "./accountRegistry";
import {
  listedSlotKey,
  REGISTRY_KEY,
  SLOT_HOLDER_KEY,
  slotDatabaseName,
  slotKey,
  slotLocalDatabaseName,
  TAB_SLOT_KEY,
} from "./slotNaming";

interface StorageOps {
  getItem: Storage["getItem"];
  setItem: Storage["setItem"];
  removeItem: Storage["removeItem"];
  key: Storage["key"];
  clear: Storage["clear"];
  length: (this: Storage) => number;
}

interface DatabaseOps {
  deleteDatabase: (name: string) => IDBOpenDBRequest;
  databases?: () => Promise<IDBDatabaseInfo[]>;
}

/** The slot of this page life; 0 until the namespace is installed. */
export let currentSlot = 0;
/** Unprefixed local storage; undefined when the platform has no usable local storage. */
export let rawStorage: RawStorage | undefined;
/** Database operations that see every slot; set only when databases are confined. */
let unconfinedDatabases: DatabaseOps | undefined;
/** Whether this page's slot was removed, or handed to another account, while the page ran. */
let slotLost: () => boolean = () => false;

export function databaseAccess(win: Window = window): DatabaseOps | undefined {
  if (unconfinedDatabases) return unconfinedDatabases;
  const factory = attempt(() => win.indexedDB);
  if (!factory) return undefined;
  return {
    deleteDatabase: (name) => factory.deleteDatabase(name),
    databases: factory.databases?.bind(factory),
  };
}

function attempt<T>(read: () => T): T | undefined {
  try {
    return read();
  } catch {
    return undefined;
  }
}

function parseSlotNumber(text: string | null | undefined): number | undefined {
  return text && /^\d{1,3}$/.test(text) ? Number(text) : undefined;
}

function captureStorageOps(proto: Storage): StorageOps {
  const lengthGetter = Object.getOwnPropertyDescriptor(proto, "length")?.get;
  if (!lengthGetter) throw new Error("storage without length");
  return {
    getItem: proto.getItem,
    setItem: proto.setItem,
    removeItem: proto.removeItem,
    key: proto.key,
    clear: proto.clear,
    length: lengthGetter as (this: Storage) => number,
  };
}

function unconfinedView(area: Storage, ops: StorageOps): RawStorage {
  return {
    get: (key) => ops.getItem.call(area, key),
    set: (key, value) => ops.setItem.call(area, key, value),
    remove: (key) => ops.removeItem.call(area, key),
    key: (index) => ops.key.call(area, index),
    get length() {
      return ops.length.call(area);
    },
  };
}

/**
 * Confines local storage, session storage, database names and "storage" events to the tab's account
 * slot. Must run before anything else touches storage.
 */
export function installSlotNamespace(win: Window = window): void {
  let local: Storage;
  let ops: StorageOps;
  let registryText: string | null;
  try {
    local = win.localStorage;
    ops = captureStorageOps(Object.getPrototypeOf(local) as Storage);
    registryText = ops.getItem.call(local, REGISTRY_KEY);
  } catch {
    return;
  }
  const registry = parseRegistry(registryText);
  const session = attempt(() => win.sessionStorage);
  let candidate =
    parseSlotNumber(attempt(() => (session ? ops.getItem.call(session, TAB_SLOT_KEY) : null))) ??
    registry.active;
  const wantedUser = normalizeUserId(attempt(() => new URLSearchParams(win.location.search).get("acct_uid")));
  const owner = wantedUser ? registry.slots.find((entry) => entry.userId === wantedUser) : undefined;
  if (owner) {
    candidate = owner.slot;
    attempt(() => session && ops.setItem.call(session, TAB_SLOT_KEY, String(owner.slot)));
  }
  currentSlot = findSlot(registry, candidate) ? candidate : registry.active;
  rawStorage = unconfinedView(local, ops);
  if (currentSlot === 0 && registry.slots.length === 1) return;

  if (currentSlot !== 0) slotLost = holdSlot(win, local, ops, currentSlot);
  confineStorage(Object.getPrototypeOf(local) as Storage, ops, currentSlot);
  const factory = attempt(() => win.indexedDB);
  if (factory) unconfinedDatabases = confineDatabases(factory, currentSlot);
  confineStorageEvents(win, currentSlot);
}

/**
 * Marks the slot as held by this page's account and answers whether that stopped being true. A page
 * whose slot was removed must not write again: its writes would hand the removed account's keys and
 * session to the next account of the slot. It leaves at once by reloading, which opens a listed slot.
 */
function holdSlot(win: Window, local: Storage, ops: StorageOps, slot: number): () => boolean {
  const holderKey = slotKey(slot, SLOT_HOLDER_KEY);
  const read = () => attempt(() => ops.getItem.call(local, holderKey));
  let holder = read();
  if (!holder) {
    holder = globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random()}`;
    attempt(() => ops.setItem.call(local, holderKey, holder as string));
    // A storage that keeps no mark cannot tell a removal either; such a page goes on as before.
    if (read() !== holder) return () => false;
  }
  let lost = false;
  const isLost = () => {
    lost ||= read() !== holder;
    return lost;
  };
  win.addEventListener("storage", (event) => {
    const key = (event as StorageEvent).key;
    if ((key === null || key === holderKey || key === REGISTRY_KEY) && isLost()) {
      attempt(() => win.location.reload());
    }
  });
  return isLost;
}

function confineStorage(proto: Storage, ops: StorageOps, slot: number): void {
  const localKeys = (area: Storage): string[] => {
    const keys: string[] = [];
    const count = ops.length.call(area);
    for (let i = 0; i < count; i++) {
      const physical = ops.key.call(area, i);
      const logical = physical === null ? undefined : listedSlotKey(slot, physical);
      if (logical !== undefined) keys.push(logical);
    }
    return keys;
  };
  proto.getItem = function (this: Storage, key: string) {
    return ops.getItem.call(this, slotKey(slot, String(key)));
  };
  proto.setItem = function (this: Storage, key: string, value: string) {
    if (slotLost()) return;
    ops.setItem.call(this, slotKey(slot, String(key)), value);
  };
  proto.removeItem = function (this: Storage, key: string) {
    if (slotLost()) return;
    ops.removeItem.call(this, slotKey(slot, String(key)));
  };
  proto.key = function (this: Storage, index: number) {
    return localKeys(this)[index] ?? null;
  };
  proto.clear = function (this: Storage) {
    if (slotLost()) return;
    for (const key of localKeys(this)) ops.removeItem.call(this, slotKey(slot, key));
  };
  Object.defineProperty(proto, "length", {
    configurable: true,
    enumerable: true,
    get(this: Storage) {
      return localKeys(this).length;
    },
  });
}

function confineDatabases(factory: IDBFactory, slot: number): DatabaseOps {
  const open = factory.open.bind(factory);
  const deleteDatabase = factory.deleteDatabase.bind(factory);
  const databases = factory.databases?.bind(factory);
  const refuseWhenLost = () => {
    if (slotLost()) throw new DOMException("the account slot was removed", "InvalidStateError");
  };
  factory.open = (name: string, version?: number) => {
    refuseWhenLost();
    return version === undefined
      ? open(slotDatabaseName(slot, String(name)))
      : open(slotDatabaseName(slot, String(name)), version);
  };
  factory.deleteDatabase = (name: string) => {
    refuseWhenLost();
    return deleteDatabase(slotDatabaseName(slot, String(name)));
  };
  if (databases) {
    factory.databases = async () =>
      (await databases()).flatMap((info) => {
        const name = info.name === undefined ? undefined : slotLocalDatabaseName(slot, info.name);
        return name === undefined ? [] : [{ ...info, name }];
      });
  }
  return { deleteDatabase, databases };
}

/** What a listener of this slot sees of a storage event, or undefined when the event is not its own. */
function slotStorageEvent(event: Event, slot: number): Event | undefined {
  const key = (event as StorageEvent).key;
  if (key === null || key === undefined) return event;
  const local = listedSlotKey(slot, key);
  if (local === undefined) return undefined;
  if (local === key) return event;
  return new Proxy(event, {
    get(target, property) {
      if (property === "key") return local;
      const value = Reflect.get(target, property, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

function confineStorageEvents(win: Window, slot: number): void {
  const add = win.addEventListener;
  const remove = win.removeEventListener;
  const wrappers = new WeakMap<EventListenerOrEventListenerObject, EventListener>();
  const wrap = (listener: EventListenerOrEventListenerObject): EventListener => {
    let wrapper = wrappers.get(listener);
    if (!wrapper) {
      wrapper = function (this: unknown, event: Event) {
        const view = slotStorageEvent(event, slot);
        if (!view) return;
        if (typeof listener === "function") listener.call(this, view);
        else listener.handleEvent(view);
      };
      wrappers.set(listener, wrapper);
    }
    return wrapper;
  };
  win.addEventListener = function (
    this: Window | undefined,
    type: string,
    listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions,
  ) {
    const confined = type === "storage" && listener ? wrap(listener) : listener;
    add.call(this ?? win, type, confined as EventListenerOrEventListenerObject, options);
  } as Window["addEventListener"];
  win.removeEventListener = function (
    this: Window | undefined,
    type: string,
    listener: EventListenerOrEventListenerObject | null,
    options?: boolean | EventListenerOptions,
  ) {
    const confined = type === "storage" && listener ? (wrappers.get(listener) ?? listener) : listener;
    remove.call(this ?? win, type, confined as EventListenerOrEventListenerObject, options);
  } as Window["removeEventListener"];
}
