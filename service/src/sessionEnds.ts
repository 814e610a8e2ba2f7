import type { Db } from "./db";

type Listener = (deviceId: string) => void;

// Keyed by database, so services running side by side in one process (tests) hear only their own sign-outs.
const listeners = new WeakMap<Db, Set<Listener>>();

/** Calls `listener` with the device id whenever a device's session ends; returns the unsubscribe. */
export function onSessionEnd(db: Db, listener: Listener): () => void {
  let set = listeners.get(db);
  if (!set) {
    set = new Set();
    listeners.set(db, set);
  }
  set.add(listener);
  return () => set.delete(listener);
}

export function announceSessionEnd(db: Db, deviceId: string): void {
  for (const listener of listeners.get(db) ?? []) listener(deviceId);
}
