import { useEffect, useState } from "preact/hooks";
import type { StoreApi } from "zustand/vanilla";

/** Reads a slice of a store and re-renders when that slice changes. */
export function useStore<S, T>(store: StoreApi<S>, select: (state: S) => T): T {
  const [value, setValue] = useState(() => select(store.getState()));
  useEffect(() => {
    setValue(select(store.getState()));
    return store.subscribe((state) => setValue(() => select(state)));
  }, [store, select]);
  return value;
}
