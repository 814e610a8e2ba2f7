import { followSessionForSlotLabel } from "../slots/slotLabel";
import { SESSION_KEY } from "./sessionRecord";
import type { SessionStore } from "./sessionStore";

/**
 * Wires the page's session store to the window: sign-ins, refreshes and sign-outs stored by other tabs
 * of this slot, queued logouts flushed when the network returns, and the slot's label. Returns the
 * function that undoes it.
 */
export function followSessionEvents(
  store: SessionStore,
  flushLogouts: () => Promise<unknown>,
  adminRoute: boolean,
  win: Window = window,
): () => void {
  const onStorage = (event: StorageEvent) => {
    if (!adminRoute && event.key === SESSION_KEY) store.getState().followStoredSession();
  };
  const onOnline = () => void flushLogouts().catch(() => undefined);
  win.addEventListener("storage", onStorage);
  win.addEventListener("online", onOnline);
  const stopLabel = followSessionForSlotLabel(store, adminRoute);
  return () => {
    win.removeEventListener("storage", onStorage);
    win.removeEventListener("online", onOnline);
    stopLabel();
  };
}
