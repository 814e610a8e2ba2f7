/** A Storage-like key/value store over a map the test can read directly. */
export function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

/**
 * A fresh Storage class per fake page: the slot namespace patches the class's prototype, as a browser's
 * local and session storage share one.
 */
export function storageClass() {
  return class MemoryStorage {
    readonly data: Map<string, string>;
    constructor(initial: Record<string, string> = {}) {
      this.data = new Map(Object.entries(initial));
    }
    getItem(key: string) {
      return this.data.get(key) ?? null;
    }
    setItem(key: string, value: string) {
      this.data.set(key, String(value));
    }
    removeItem(key: string) {
      this.data.delete(key);
    }
    key(index: number) {
      return [...this.data.keys()][index] ?? null;
    }
    clear() {
      this.data.clear();
    }
    get length() {
      return this.data.size;
    }
  };
}
