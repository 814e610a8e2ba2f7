import { REGISTRY_KEY } from "./slotNaming";

export const MAX_SLOTS = 5;
const SLOT_LIMIT = 1000;
const LABEL_MAX = 80;
const USER_ID_MAX = 64;
const UNREAD_MAX = 9999;

export interface AccountSlot {
  slot: number;
  label: string;
  userId?: string;
  unread?: number;
}

export interface AccountRegistry {
  active: number;
  slots: AccountSlot[];
}

/** Unprefixed local storage, as the slot namespace exposes it. */
export interface RawStorage {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  key(index: number): string | null;
  readonly length: number;
}

export function defaultRegistry(): AccountRegistry {
  return { active: 0, slots: [{ slot: 0, label: "" }] };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function normalizeUserId(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed ? trimmed.slice(0, USER_ID_MAX) : undefined;
}

export function normalizeLabel(value: unknown): string {
  return (value === undefined || value === null ? "" : String(value)).slice(0, LABEL_MAX);
}

/** Floors and clamps an unread count to 0..9999; anything that is not a finite number counts as 0. */
export function clampUnread(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 0;
  return Math.min(UNREAD_MAX, Math.max(0, Math.floor(value)));
}

function normalizeSlot(entry: unknown): AccountSlot | undefined {
  if (!isRecord(entry)) return undefined;
  const slot = entry.slot;
  if (typeof slot !== "number" || !Number.isInteger(slot) || slot < 0 || slot >= SLOT_LIMIT) return undefined;
  const normalized: AccountSlot = { slot, label: normalizeLabel(entry.label) };
  const userId = normalizeUserId(entry.userId);
  if (userId) normalized.userId = userId;
  const unread = typeof entry.unread === "number" && entry.unread > 0 ? clampUnread(entry.unread) : 0;
  if (unread > 0) normalized.unread = unread;
  return normalized;
}

/** Turns whatever was stored into a valid registry; never throws. */
export function normalizeRegistry(stored: unknown): AccountRegistry {
  if (!isRecord(stored)) return defaultRegistry();
  const slots: AccountSlot[] = [];
  const seen = new Set<number>();
  for (const entry of Array.isArray(stored.slots) ? stored.slots : []) {
    const slot = normalizeSlot(entry);
    if (!slot || seen.has(slot.slot)) continue;
    seen.add(slot.slot);
    slots.push(slot);
  }
  if (!seen.has(0)) slots.unshift({ slot: 0, label: "" });
  const kept = slots.slice(0, MAX_SLOTS);
  const active = kept.some((entry) => entry.slot === stored.active) ? (stored.active as number) : 0;
  return { active, slots: kept };
}

export function parseRegistry(text: string | null | undefined): AccountRegistry {
  if (!text) return defaultRegistry();
  try {
    return normalizeRegistry(JSON.parse(text));
  } catch {
    return defaultRegistry();
  }
}

export function readRegistryFrom(storage: RawStorage | undefined): AccountRegistry {
  try {
    return parseRegistry(storage?.get(REGISTRY_KEY));
  } catch {
    return defaultRegistry();
  }
}

export function writeRegistryTo(storage: RawStorage | undefined, registry: AccountRegistry): void {
  try {
    storage?.set(REGISTRY_KEY, JSON.stringify(registry));
  } catch {
    // A full or blocked storage keeps the previous registry; nothing to tell the user.
  }
}

export function findSlot(registry: AccountRegistry, slot: number): AccountSlot | undefined {
  return registry.slots.find((entry) => entry.slot === slot);
}
