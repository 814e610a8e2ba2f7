import type { PageKeys } from "./identity";

let build: (() => Promise<PageKeys>) | undefined;
let building: Promise<PageKeys> | undefined;

/**
 * Sets how the page builds this device's keys on first use; the app does it once, and the key machinery
 * stays out of the start-up bundle until a sign-in or the user needs it.
 */
export function installPageKeys(builder: () => Promise<PageKeys>): void {
  build = builder;
  building = undefined;
}

/** This page's keys, built once; a failed build (a chunk that did not load) is tried again next time. */
export function pageKeys(): Promise<PageKeys> {
  if (!build) return Promise.reject(new Error("This device's keys were used before the page was wired"));
  building ??= build().catch((error: unknown) => {
    building = undefined;
    throw error;
  });
  return building;
}
