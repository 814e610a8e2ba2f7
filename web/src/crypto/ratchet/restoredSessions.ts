import { RATCHET_PREFIX } from "../../vault/vaultedKeys";

/**
 * Marks every pairwise session record among `entries` (key → stored text) as restored from a backup.
 * A restored session still opens what arrives on its chains, but never sends on its sending chain: the
 * next message to that device starts a fresh session, so no message key or nonce is used twice.
 */
export function markRestoredSessions(entries: Record<string, string>): Record<string, string> {
  const marked: Record<string, string> = {};
  for (const [key, text] of Object.entries(entries)) {
    marked[key] = key.startsWith(RATCHET_PREFIX) ? markedState(text) : text;
  }
  return marked;
}

function markedState(text: string): string {
  try {
    const state: unknown = JSON.parse(text);
    if (
      typeof state !== "object" ||
      state === null ||
      (state as { established?: unknown }).established !== true
    )
      return text;
    return JSON.stringify({ ...state, restored: true });
  } catch {
    return text;
  }
}
