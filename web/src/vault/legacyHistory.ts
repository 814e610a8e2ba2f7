import { HISTORY_ENTRY_LIMIT } from "./historyLimits";
import { HISTORY_PREFIX, LEGACY_HISTORY_PREFIX } from "./vaultedKeys";

interface EntryIds {
  messageId?: unknown;
  clientId?: unknown;
}

/**
 * Renames every legacy history key of the map to the current prefix, merging into a record that
 * already exists there; the old keys leave the map and plain storage. Reports whether any moved.
 */
export function migrateLegacyHistory(map: Map<string, string>, removePlain: (key: string) => void): boolean {
  let migrated = false;
  for (const [oldKey, oldValue] of [...map]) {
    if (!oldKey.startsWith(LEGACY_HISTORY_PREFIX)) continue;
    const newKey = HISTORY_PREFIX + oldKey.slice(LEGACY_HISTORY_PREFIX.length);
    const current = map.get(newKey);
    map.set(newKey, current === undefined ? oldValue : mergeHistoryRecords(oldValue, current));
    map.delete(oldKey);
    removePlain(oldKey);
    migrated = true;
  }
  return migrated;
}

/** Old entries whose ids the new record does not know go first; the newest entries stay. */
export function mergeHistoryRecords(oldText: string, newText: string): string {
  const older = parseRecord(oldText);
  const newer = parseRecord(newText);
  if (!older || !newer) return newText;
  const known = new Set<string>();
  for (const entry of newer.entries) {
    for (const id of [entry.messageId, entry.clientId])
      if (typeof id === "string" && id !== "") known.add(id);
  }
  const kept = older.entries.filter(
    (entry) => !known.has(idText(entry.messageId)) && !known.has(idText(entry.clientId)),
  );
  const entries = [...kept, ...newer.entries].slice(-HISTORY_ENTRY_LIMIT);
  return JSON.stringify({ ...newer.record, entries });
}

function idText(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function parseRecord(text: string): { record: Record<string, unknown>; entries: EntryIds[] } | undefined {
  try {
    const record: unknown = JSON.parse(text);
    if (typeof record !== "object" || record === null) return undefined;
    const entries = (record as { entries?: unknown }).entries;
    if (!Array.isArray(entries)) return undefined;
    return { record: record as Record<string, unknown>, entries: entries as EntryIds[] };
  } catch {
    return undefined;
  }
}
