import {
  type AccountRegistry,
  clampUnread,
  findSlot,
  MAX_SLOTS,
  normalizeLabel,
  normalizeUserId,
  readRegistryFrom,
  writeRegistryTo,
} from "./accountRegistry";
import { currentSlot, databaseAccess, rawStorage } from "./slotNamespace";
import { slotKey, slotLocalDatabaseName, slotPrefix, TAB_SLOT_KEY } from "./slotNaming";

export { MAX_SLOTS };

const SLOT_LIMIT = 1000;
const SESSION_KEY = "zelk.session";

export type UnreadMode = "inc" | "set";

export interface OtherSession {
  slot: number;
  label: string;
  token: string;
  userId: string;
}

export function readRegistry(): AccountRegistry {
  return readRegistryFrom(rawStorage);
}

export function writeRegistry(registry: AccountRegistry): void {
  writeRegistryTo(rawStorage, registry);
}

/** The registry with the slot's label and user set and its badge cleared, or undefined when nothing changes. */
export function withSlotLabel(
  registry: AccountRegistry,
  slot: number,
  label: string,
  userId?: string,
): AccountRegistry | undefined {
  const entry = findSlot(registry, slot);
  if (!entry) return undefined;
  const nextLabel = normalizeLabel(label);
  const nextUserId = userId === undefined ? entry.userId : normalizeUserId(userId);
  if (nextLabel === entry.label && nextUserId === entry.userId && entry.unread === undefined)
    return undefined;
  const updated = { slot: entry.slot, label: nextLabel, ...(nextUserId ? { userId: nextUserId } : {}) };
  return { ...registry, slots: registry.slots.map((item) => (item === entry ? updated : item)) };
}

/** The registry with the slot's unread count changed, or undefined when nothing changes. */
export function withSlotUnread(
  registry: AccountRegistry,
  slot: number,
  count: number,
  mode: UnreadMode = "inc",
): AccountRegistry | undefined {
  const entry = findSlot(registry, slot);
  if (!entry) return undefined;
  const current = entry.unread ?? 0;
  const next = clampUnread(mode === "inc" ? current + count : count);
  if (next === current) return undefined;
  const { unread: _dropped, ...rest } = entry;
  const updated = next > 0 ? { ...rest, unread: next } : rest;
  return { ...registry, slots: registry.slots.map((item) => (item === entry ? updated : item)) };
}

/** The lowest unused slot number, or undefined when the registry is full. */
export function nextFreeSlot(registry: AccountRegistry): number | undefined {
  if (registry.slots.length >= MAX_SLOTS) return undefined;
  for (let slot = 1; slot < SLOT_LIMIT; slot++) if (!findSlot(registry, slot)) return slot;
  return undefined;
}

export function setSlotLabel(label: string, userId?: string): void {
  const next = withSlotLabel(readRegistry(), currentSlot, label, userId);
  if (next) writeRegistry(next);
}

export function findSlotByUser(userId: string): number | undefined {
  const wanted = normalizeUserId(userId);
  if (!wanted) return undefined;
  return readRegistry().slots.find((entry) => entry.userId === wanted)?.slot;
}

export function bumpSlotUnread(slot: number, count: number, mode: UnreadMode = "inc"): void {
  const next = withSlotUnread(readRegistry(), slot, count, mode);
  if (next) writeRegistry(next);
}

function readSessionOf(slot: number): { token: string; userId: string } | undefined {
  try {
    const parsed = JSON.parse(rawStorage?.get(slotKey(slot, SESSION_KEY)) ?? "null") as {
      access_token?: unknown;
      user?: { id?: unknown };
    } | null;
    const token = parsed?.access_token;
    const userId = parsed?.user?.id;
    if (typeof token === "string" && token && typeof userId === "string" && userId) return { token, userId };
  } catch {
    // An unreadable session of another slot is simply not listed.
  }
  return undefined;
}

/** The signed-in sessions of the other slots (the accounts panel shows their unread counts). */
export function listOtherSessions(): OtherSession[] {
  if (!rawStorage) return [];
  return readRegistry().slots.flatMap((entry) => {
    if (entry.slot === currentSlot) return [];
    const session = readSessionOf(entry.slot);
    return session ? [{ slot: entry.slot, label: entry.label, ...session }] : [];
  });
}

/** Makes the slot this tab's and the default of new tabs, then reloads into it. */
export function switchAccount(slot: number): void {
  const registry = readRegistry();
  const entry = findSlot(registry, slot);
  if (!entry) return;
  const { unread: _cleared, ...opened } = entry;
  writeRegistry({
    active: slot,
    slots: registry.slots.map((item) => (item === entry ? opened : item)),
  });
  try {
    window.sessionStorage.setItem(TAB_SLOT_KEY, String(slot));
  } catch {
    // Without session storage the new page opens the registry's active slot, which is this one.
  }
  window.location.reload();
}

/**
 * Adds an empty slot and switches to it once whatever an earlier account left under that slot number is
 * gone (a page of a removed slot may have written after the removal); false when all slots are taken.
 */
export function addAccount(): boolean {
  const registry = readRegistry();
  const slot = nextFreeSlot(registry);
  if (slot === undefined) return false;
  removeSlotKeys(slot);
  writeRegistry({ ...registry, slots: [...registry.slots, { slot, label: "" }] });
  void deleteSlotDatabases(slot).then(() => switchAccount(slot));
  return true;
}

function settled(request: IDBOpenDBRequest): Promise<void> {
  return new Promise((resolve) => {
    request.onsuccess = () => resolve();
    request.onerror = () => resolve();
    // Another tab still holds the database open; the deletion completes once it lets go.
    request.onblocked = () => resolve();
  });
}

async function deleteSlotDatabases(slot: number): Promise<void> {
  const access = databaseAccess();
  if (!access?.databases) return;
  try {
    const names = (await access.databases()).flatMap((info) =>
      info.name && slotLocalDatabaseName(slot, info.name) !== undefined ? [info.name] : [],
    );
    await Promise.all(names.map((name) => settled(access.deleteDatabase(name))));
  } catch {
    // Leftover databases of a removed slot are harmless: a new account in that slot starts its own.
  }
}

function removeSlotKeys(slot: number): void {
  const storage = rawStorage;
  if (!storage) return;
  try {
    const prefix = slotPrefix(slot);
    const doomed: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith(prefix)) doomed.push(key);
    }
    for (const key of doomed) storage.remove(key);
  } catch {
    // Storage that refuses access has nothing of the slot left to remove.
  }
}

/**
 * Deletes the local data of a slot that is neither 0 nor this tab's, and forgets the slot. Its holder
 * mark goes with its keys, so the slot's open pages stop writing and leave.
 */
export async function removeAccount(slot: number): Promise<void> {
  if (!Number.isInteger(slot) || slot <= 0 || slot >= SLOT_LIMIT || slot === currentSlot) return;
  removeSlotKeys(slot);
  await deleteSlotDatabases(slot);
  const registry = readRegistry();
  writeRegistry({
    active: registry.active === slot ? 0 : registry.active,
    slots: registry.slots.filter((entry) => entry.slot !== slot),
  });
}
