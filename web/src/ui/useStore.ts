import { useEffect, useRef, useState } from "preact/hooks";
import type { StoreApi } from "zustand/vanilla";

/**
 * Reads a slice of a store and re-renders when that slice changes (compared with Object.is, so select
 * plain values or objects the store keeps, not objects built in the selector).
 */
export function useStore<S, T>(store: StoreApi<S>, select: (state: S) => T): T {
  const selectRef = useRef(select);
  selectRef.current = select;
  const [, rerender] = useState(0);
  const value = select(store.getState());
  const lastRef = useRef(value);
  lastRef.current = value;
  useEffect(
    () =>
      store.subscribe((state) => {
        if (!Object.is(selectRef.current(state), lastRef.current)) rerender((n) => n + 1);
      }),
    [store],
  );
  return value;
}
