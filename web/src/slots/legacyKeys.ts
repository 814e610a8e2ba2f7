import { type KeyValueStorage, localStorageIfUsable } from "./platformStorage";

/** Keys renamed since earlier releases; merging rows combine an old and a new value. */
export const LEGACY_KEYS: ReadonlyArray<{ from: string; to: string; merge: boolean }> = [
  { from: "brontavel.session", to: "zelk.session", merge: false },
  { from: "brontavel.pendingLogouts.v1", to: "zelk.pendingLogouts.v1", merge: true },
  { from: "brontavel.favs", to: "zelk.favs", merge: true },
];

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Arrays concatenate (old first), objects unite (new fields win); anything else keeps the new value. */
export function mergeLegacyValue(oldText: string, newText: string): string {
  const older = parseJson(oldText);
  const newer = parseJson(newText);
  if (Array.isArray(older) && Array.isArray(newer)) return JSON.stringify([...older, ...newer]);
  if (isPlainObject(older) && isPlainObject(newer)) return JSON.stringify({ ...older, ...newer });
  return newText;
}

/** Moves legacy keys of the current slot to their new names; one failing row does not stop the others. */
export function migrateLegacyKeys(storage: KeyValueStorage | undefined = localStorageIfUsable()): void {
  if (!storage) return;
  for (const { from, to, merge } of LEGACY_KEYS) {
    try {
      const oldValue = storage.getItem(from);
      if (oldValue === null) continue;
      const newValue = storage.getItem(to);
      if (newValue === null) storage.setItem(to, oldValue);
      else if (merge) storage.setItem(to, mergeLegacyValue(oldValue, newValue));
      storage.removeItem(from);
    } catch {
      // The row stays for the next start.
    }
  }
}
