/**
 * Platform keys imported from raw bytes, kept for reuse: an import can cost as much as the operation
 * itself. Holds at most `limit` keys, forgetting the oldest; a failed import is not kept.
 */
export function importedKeys(limit: number) {
  const entries = new Map<string, Promise<CryptoKey>>();
  return (raw: Uint8Array, load: () => Promise<CryptoKey>): Promise<CryptoKey> => {
    const id = String.fromCharCode(...raw);
    let key = entries.get(id);
    if (!key) {
      if (entries.size >= limit) entries.delete(entries.keys().next().value as string);
      key = load();
      entries.set(id, key);
      const stored = key;
      key.catch(() => {
        if (entries.get(id) === stored) entries.delete(id);
      });
    }
    return key;
  };
}
