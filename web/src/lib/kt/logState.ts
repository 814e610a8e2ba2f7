/** The part of browser storage the log checks use (local storage, already confined to the account slot). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** What a viewer remembers of the log: the key pinned on first use and the last head accepted. */
export interface KtLogState {
  pub: string;
  size: number;
  root: string;
}

export function logStateKey(viewerUserId: string): string {
  return `zelk.kt.${viewerUserId}`;
}

export function readLogState(
  storage: KeyValueStorage | undefined,
  viewerUserId: string,
): KtLogState | undefined {
  try {
    const text = storage?.getItem(logStateKey(viewerUserId));
    if (!text) return undefined;
    const state = JSON.parse(text) as Partial<KtLogState> | null;
    if (
      typeof state?.pub !== "string" ||
      typeof state.root !== "string" ||
      typeof state.size !== "number" ||
      !Number.isSafeInteger(state.size) ||
      state.size < 0
    ) {
      return undefined;
    }
    return { pub: state.pub, size: state.size, root: state.root };
  } catch {
    return undefined;
  }
}

export function writeLogState(
  storage: KeyValueStorage | undefined,
  viewerUserId: string,
  state: KtLogState,
): void {
  try {
    storage?.setItem(logStateKey(viewerUserId), JSON.stringify(state));
  } catch {
    // Best-effort: the next check pins again from what it is shown.
  }
}
