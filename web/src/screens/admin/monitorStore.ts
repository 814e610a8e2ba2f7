import { createStore } from "zustand/vanilla";
import { withTimeLimit } from "../../api/timeLimit";
import type { ConsoleApi } from "./consoleApi";
import { isFresh } from "./texts";
import type { Access, IncidentList } from "./types";

export interface MonitorState {
  list: IncidentList | null;
  access: Access | null;
  canWrite: boolean;
  unavailable: boolean;
  loading: boolean;
  acknowledging: string;
  load(): Promise<void>;
  acknowledge(id: string): Promise<void>;
}

export type MonitorLevel = "ok" | "warn" | "fail";

/** The monitor's overall state from what was last loaded, judged at `now`. */
export function monitorLevel(state: Pick<MonitorState, "list" | "unavailable">, now: number): MonitorLevel {
  if (state.unavailable) return "fail";
  const list = state.list;
  if (!list) return "warn";
  const { monitor, history } = list;
  if (
    !list.ok ||
    !monitor.running ||
    monitor.store_error ||
    monitor.delivery_error ||
    !isFresh(list.generated_at, now) ||
    !isFresh(monitor.last_sample, now)
  )
    return "fail";
  if (
    !monitor.delivery_enabled ||
    history.pending > 0 ||
    history.instances.some((instance) => !isFresh(instance.last_sample, now))
  )
    return "warn";
  return "ok";
}

/** The incident list and the administrator's rights, loaded together; a load never overlaps another. */
export function createMonitorStore(api: ConsoleApi) {
  let inFlight: Promise<void> | null = null;
  return createStore<MonitorState>((set, get) => ({
    list: null,
    access: null,
    canWrite: false,
    unavailable: false,
    loading: false,
    acknowledging: "",
    load() {
      if (inFlight) return inFlight;
      set({ loading: true });
      inFlight = (async () => {
        try {
          const [list, access] = await Promise.all([
            withTimeLimit((signal) => api.adminIncidents(signal)),
            withTimeLimit((signal) => api.adminAccess(signal)),
          ]);
          set({
            list: list as unknown as IncidentList,
            access: access as unknown as Access,
            canWrite: access.can_write_incidents === true,
            unavailable: false,
          });
        } catch {
          set({ unavailable: true, canWrite: false });
        } finally {
          set({ loading: false });
          inFlight = null;
        }
      })();
      return inFlight;
    },
    async acknowledge(id) {
      if (get().acknowledging) return;
      set({ acknowledging: id });
      try {
        await withTimeLimit((signal) => api.acknowledgeIncident(id, signal));
        set({ acknowledging: "" });
        await get().load();
      } catch {
        set({ acknowledging: "", unavailable: true });
      }
    },
  }));
}

export type MonitorStore = ReturnType<typeof createMonitorStore>;
