import { createStore } from "zustand/vanilla";
import { withTimeLimit } from "../../api/timeLimit";
import type { ConnectionReport } from "./connectionView";
import type { ConsoleApi } from "./consoleApi";

export interface ConnectionState {
  report: ConnectionReport | null;
  loadFailed: boolean;
  loading: boolean;
  paused: boolean;
  load(): Promise<void>;
  setPaused(paused: boolean): void;
}

/** The live-connection report; a load never overlaps another, and a failure keeps the old data marked stale. */
export function createConnectionStore(api: Pick<ConsoleApi, "adminConnections">) {
  let inFlight: Promise<void> | null = null;
  return createStore<ConnectionState>((set) => ({
    report: null,
    loadFailed: false,
    loading: false,
    paused: false,
    load() {
      if (inFlight) return inFlight;
      set({ loading: true });
      inFlight = withTimeLimit((signal) => api.adminConnections(signal))
        .then(
          (report) => set({ report: report as ConnectionReport, loadFailed: false }),
          () => set({ loadFailed: true }),
        )
        .finally(() => {
          inFlight = null;
          set({ loading: false });
        });
      return inFlight;
    },
    setPaused: (paused) => set({ paused }),
  }));
}

export type ConnectionStore = ReturnType<typeof createConnectionStore>;
