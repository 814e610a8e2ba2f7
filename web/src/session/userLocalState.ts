import { cacheRemovePrefix } from "../vault/vault";

/** Local storage prefixes of one user's drafts and running live-location shares. */
const userKeyPrefixes = (userId: string) => [
  `zelk.draft.${userId}.`,
  `zelk.liveLocationTracking.v1.${userId}`,
];

function removeKeysStartingWith(storage: Storage, prefixes: string[]): void {
  const doomed: string[] = [];
  for (let index = 0; index < storage.length; index++) {
    const key = storage.key(index);
    if (key !== null && prefixes.some((prefix) => key.startsWith(prefix))) doomed.push(key);
  }
  for (const key of doomed) storage.removeItem(key);
}

/** What sign-out leaves nothing of: the user's offline message cache, drafts and live-location list. */
export async function clearUserLocalState(userId: string): Promise<void> {
  if (!userId) return;
  try {
    removeKeysStartingWith(window.localStorage, userKeyPrefixes(userId));
  } catch {
    // Storage that cannot be read holds nothing to clear.
  }
  await cacheRemovePrefix(`zelk.cache.v1.${userId}.`).catch(() => undefined);
}
