import { createStore } from "zustand/vanilla";
import { ApiError } from "../../api/errors";
import { withTimeLimit } from "../../api/timeLimit";
import { randomUuid } from "../../ui/randomUuid";
import { accountFailure } from "./changeFailure";
import type { ConsoleApi } from "./consoleApi";
import { isAcceptableReason, lookupQuery, normaliseNote } from "./texts";
import type { AccountReport } from "./types";

export type AccountActionKind = "restrict" | "unrestrict" | "role";

export interface AccountAction {
  request_id: string;
  revision: number;
  kind: AccountActionKind;
  role: string;
  hours: number;
  reason: string;
  confirm_username: string;
}

export interface AccountState {
  query: string;
  report: AccountReport | null;
  loading: boolean;
  loadError: string;
  stale: boolean;
  kind: AccountActionKind;
  role: string;
  hours: number;
  reason: string;
  confirm: string;
  review: AccountAction | null;
  saving: boolean;
  kept: AccountAction | null;
  message: string;
  setQuery(query: string): void;
  /** Loads the account of the query, or with `reload` the account shown. */
  lookup(before?: number, reload?: boolean): Promise<void>;
  edit(fields: Partial<Pick<AccountState, "kind" | "role" | "hours" | "reason" | "confirm">>): void;
  startReview(): void;
  back(): void;
  apply(): Promise<void>;
  retrySame(): Promise<void>;
  discard(): void;
}

export const hasDraft = (s: AccountState) =>
  s.reason !== "" || s.confirm !== "" || s.review !== null || s.kept !== null || s.saving;

/** The account may be changed: managing allowed, not protected and not the administrator's own. */
export const canChange = (s: AccountState, canManage: boolean, selfId: string) =>
  canManage && s.report !== null && !s.report.account.protected && s.report.account.id !== selfId;

/** The review may open: an acceptable reason, the exact user name, and no restriction of an account with a level. */
export function canReview(s: AccountState): boolean {
  const account = s.report?.account;
  if (!account || s.saving || s.kept) return false;
  if (s.kind === "restrict" && account.role !== "") return false;
  return isAcceptableReason(s.reason) && s.confirm === account.username;
}

const CLEARED = { reason: "", confirm: "", review: null, message: "" };

/** Account administration: lookup, one change reviewed then applied, and the identical retry after no reply. */
export function createAccountStore(api: ConsoleApi) {
  let generation = 0;
  return createStore<AccountState>((set, get) => {
    async function send(action: AccountAction) {
      const account = get().report?.account;
      if (!account) return;
      set({ saving: true, message: "" });
      try {
        await withTimeLimit((signal) => api.adminAccountAction(account.id, { ...action }, signal));
        set({ saving: false, kept: null, ...CLEARED, message: "incident.saved", stale: false });
        await get().lookup(0, true);
        set({ message: "incident.saved" });
      } catch (error) {
        const failure = accountFailure(error);
        set({
          saving: false,
          review: null,
          stale: true,
          message: failure.key,
          kept: failure.uncertain ? action : null,
        });
      }
    }

    return {
      query: "",
      report: null,
      loading: false,
      loadError: "",
      stale: false,
      kind: "restrict",
      role: "",
      hours: 24,
      reason: "",
      confirm: "",
      review: null,
      saving: false,
      kept: null,
      message: "",
      setQuery: (query) => set({ query }),
      async lookup(before = 0, reload = false) {
        const shown = get().report?.account.username ?? "";
        const name = reload || before > 0 ? shown : lookupQuery(get().query);
        if (name.length < 3) return;
        const mine = ++generation;
        set({ loading: true, loadError: "" });
        try {
          const report = (await withTimeLimit((signal) =>
            api.adminAccount(name, before, signal),
          )) as unknown as AccountReport;
          if (mine !== generation) return;
          const changedAccount = get().report?.account.id !== report.account.id;
          set({
            report,
            loading: false,
            stale: false,
            ...(changedAccount ? { ...CLEARED, kept: null } : {}),
          });
        } catch (error) {
          if (mine !== generation) return;
          const notFound = error instanceof ApiError && error.status === 404;
          set({
            loading: false,
            stale: true,
            loadError: notFound ? "account.notFound" : "account.loadFailed",
          });
        }
      },
      edit: (fields) => set(fields),
      startReview() {
        const state = get();
        const account = state.report?.account;
        if (!account || !canReview(state)) return;
        set({
          review: {
            request_id: randomUuid(),
            revision: account.revision,
            kind: state.kind,
            role: state.kind === "role" ? state.role : "",
            hours: state.kind === "restrict" ? state.hours : 0,
            reason: normaliseNote(state.reason),
            confirm_username: state.confirm,
          },
        });
      },
      back: () => set({ review: null }),
      async apply() {
        const { review, saving, kept } = get();
        if (review && !saving && !kept) await send(review);
      },
      async retrySame() {
        const { kept, saving } = get();
        if (kept && !saving) await send(kept);
      },
      discard: () => set({ ...CLEARED }),
    };
  });
}

export type AccountStore = ReturnType<typeof createAccountStore>;
