import { createStore } from "zustand/vanilla";
import { withTimeLimit } from "../../api/timeLimit";
import { randomUuid } from "../../ui/randomUuid";
import { incidentFailure } from "./changeFailure";
import type { ConsoleApi } from "./consoleApi";
import { isAcceptableNote, normaliseNote } from "./texts";
import type { IncidentDetail } from "./types";

export type IncidentActionKind = "assign" | "workflow" | "note";

export interface IncidentAction {
  kind: IncidentActionKind;
  assignee_id?: string;
  workflow?: string;
  note?: string;
  request_id: string;
  revision: number;
}

export interface IncidentPanelState {
  detail: IncidentDetail | null;
  loading: boolean;
  failed: boolean;
  /** Chosen owner id ("" unassigns); null when unchanged. */
  owner: string | null;
  workflow: string | null;
  note: string;
  saving: boolean;
  /** The action whose outcome is unknown; only it may be sent again. */
  kept: IncidentAction | null;
  message: string;
  load(before?: number): Promise<void>;
  setOwner(owner: string | null): void;
  setWorkflow(workflow: string | null): void;
  setNote(note: string): void;
  submit(kind: IncidentActionKind, value?: string): Promise<void>;
  retrySame(): Promise<void>;
  discard(): void;
  dispose(): void;
}

/** True while the panel holds something the operator would lose by leaving it. */
export const hasChanges = (s: IncidentPanelState) =>
  s.saving || s.kept !== null || s.owner !== null || s.workflow !== null || s.note !== "";

/** A new action may be started only on loaded, current data with nothing else on the way. */
export const canSubmit = (s: IncidentPanelState, writable: boolean) =>
  writable &&
  s.detail !== null &&
  !s.loading &&
  !s.failed &&
  !s.saving &&
  s.kept === null &&
  Number.isSafeInteger(s.detail.incident.revision);

const DRAFT_OF: Record<IncidentActionKind, Partial<IncidentPanelState>> = {
  assign: { owner: null },
  workflow: { workflow: null },
  note: { note: "" },
};

/** One incident's workflow panel: its detail and audit pages, the drafts, and changes sent one at a time. */
export function createIncidentPanel(options: {
  api: ConsoleApi;
  incidentId: string;
  writable: () => boolean;
  onChanged: () => void;
}) {
  const { api, incidentId } = options;
  let generation = 0;
  let loadAbort: AbortController | null = null;
  const lifetime = new AbortController();

  return createStore<IncidentPanelState>((set, get) => {
    async function send(action: IncidentAction) {
      set({ saving: true, message: "" });
      try {
        await withTimeLimit((signal) => api.incidentAction(incidentId, { ...action }, signal), {
          outer: lifetime.signal,
        });
        if (lifetime.signal.aborted) return;
        set({ saving: false, kept: null, message: "incident.saved", ...DRAFT_OF[action.kind] });
        options.onChanged();
        await get().load(0);
      } catch (error) {
        if (lifetime.signal.aborted) return;
        const failure = incidentFailure(error);
        set({
          saving: false,
          message: failure.key,
          kept: failure.uncertain ? action : null,
          failed: !failure.uncertain,
        });
      }
    }

    return {
      detail: null,
      loading: false,
      failed: false,
      owner: null,
      workflow: null,
      note: "",
      saving: false,
      kept: null,
      message: "",
      async load(before = 0) {
        const mine = ++generation;
        loadAbort?.abort();
        const controller = new AbortController();
        loadAbort = controller;
        set({ loading: true });
        try {
          const reply = await withTimeLimit((signal) => api.incidentDetail(incidentId, before, signal), {
            outer: controller.signal,
          });
          if (mine !== generation || lifetime.signal.aborted) return;
          set({ detail: (reply as { detail: IncidentDetail }).detail, loading: false, failed: false });
        } catch {
          if (mine !== generation || lifetime.signal.aborted) return;
          set({ loading: false, failed: true });
        }
      },
      setOwner: (owner) => set({ owner }),
      setWorkflow: (workflow) => set({ workflow }),
      setNote: (note) => set({ note }),
      async submit(kind, value) {
        const state = get();
        if (!canSubmit(state, options.writable()) || !state.detail) return;
        const revision = state.detail.incident.revision;
        const base = { kind, request_id: randomUuid(), revision };
        if (kind === "assign") {
          const owner = value ?? state.owner;
          if (owner === null) return;
          await send({ ...base, assignee_id: owner });
        } else if (kind === "workflow") {
          const workflow = state.workflow;
          if (!workflow || (workflow === "done" && !state.detail.incident.resolved_at)) return;
          await send({ ...base, workflow });
        } else {
          if (!isAcceptableNote(state.note)) return;
          await send({ ...base, note: normaliseNote(state.note) });
        }
      },
      async retrySame() {
        const { kept, saving } = get();
        if (kept && !saving) await send(kept);
      },
      discard: () => set({ owner: null, workflow: null, note: "", message: "" }),
      dispose() {
        lifetime.abort();
        loadAbort?.abort();
      },
    };
  });
}

export type IncidentPanelStore = ReturnType<typeof createIncidentPanel>;
