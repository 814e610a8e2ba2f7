/** The registry of account slots, shared by every slot (local storage). */
export const REGISTRY_KEY = "zelk.accounts.v1";
/** The tab's own slot (per-tab session storage). */
export const TAB_SLOT_KEY = "zelk.accounts.tab";
/** Keys shared by all slots: never prefixed and never listed by a slot's storage view. */
export const GLOBAL_KEYS: ReadonlySet<string> = new Set([REGISTRY_KEY, TAB_SLOT_KEY]);

/**
 * A slot-local mark of the account that holds the slot, written by the slot's first page. Removing a
 * slot removes it and a new account in the slot writes a new one, so an older page of the slot can tell
 * that the slot is no longer its own. Hidden from the slot's storage view.
 */
export const SLOT_HOLDER_KEY = "zelk.slot.holder";

const SLOT_MARK = "@acct";

/** "" for slot 0, "@acct<n>/" otherwise. */
export function slotPrefix(slot: number): string {
  return slot === 0 ? "" : `${SLOT_MARK}${slot}/`;
}

/** The physical storage key of a logical key in a slot. */
export function slotKey(slot: number, key: string): string {
  return GLOBAL_KEYS.has(key) ? key : slotPrefix(slot) + key;
}

/** The logical key of a physical key when it belongs to the slot, else undefined. */
export function slotLocalKey(slot: number, physicalKey: string): string | undefined {
  if (GLOBAL_KEYS.has(physicalKey)) return undefined;
  if (slot === 0) return physicalKey.startsWith(SLOT_MARK) ? undefined : physicalKey;
  const prefix = slotPrefix(slot);
  return physicalKey.startsWith(prefix) ? physicalKey.slice(prefix.length) : undefined;
}

/** A slot-local key that the slot's storage view lists (the holder mark is not listed). */
export function listedSlotKey(slot: number, physicalKey: string): string | undefined {
  const local = slotLocalKey(slot, physicalKey);
  return local === SLOT_HOLDER_KEY && slot !== 0 ? undefined : local;
}

/** The physical name of a logical database name in a slot. */
export function slotDatabaseName(slot: number, name: string): string {
  return slot === 0 ? name : `${name}${SLOT_MARK}${slot}`;
}

/** The logical name of a physical database name when it belongs to the slot, else undefined. */
export function slotLocalDatabaseName(slot: number, physicalName: string): string | undefined {
  if (slot !== 0) {
    const suffix = `${SLOT_MARK}${slot}`;
    return physicalName.endsWith(suffix) ? physicalName.slice(0, -suffix.length) : undefined;
  }
  return /@acct\d+$/.test(physicalName) ? undefined : physicalName;
}
