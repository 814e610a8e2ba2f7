/** The part of a key-value storage the client's small settings use. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The page's local storage (slot-confined once the namespace is installed), or undefined when unusable. */
export function localStorageIfUsable(): KeyValueStorage | undefined {
  try {
    return window.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}
