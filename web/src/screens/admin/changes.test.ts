import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../api/errors";
import { createAccountStore } from "./accountStore";
import type { ConsoleApi } from "./consoleApi";
import { createIncidentPanel } from "./incidentPanelStore";
import type { AccountReport, IncidentDetail } from "./types";

const detail = (revision: number, resolved = ""): { detail: IncidentDetail } => ({
  detail: {
    incident: {
      id: "i-1",
      code: "STORE_ERR",
      instance: "a",
      severity: "fail",
      check_id: "store",
      opened_at: "",
      last_seen: "",
      resolved_at: resolved,
      acknowledged_at: "",
      assignee_name: "",
      workflow: "new",
      revision,
      assigned_to: "",
    },
    operators: [],
    operators_truncated: false,
    actions: [],
    next_before: 0,
  },
});

function fakeApi(failures: unknown[]) {
  const sent: Record<string, unknown>[] = [];
  const api = {
    incidentDetail: vi.fn(async () => detail(7)),
    incidentAction: vi.fn(async (_id: string, action: Record<string, unknown>) => {
      sent.push(action);
      const failure = failures.shift();
      if (failure === "hang") return new Promise(() => undefined);
      if (failure) throw failure;
      return { ok: true };
    }),
  } as unknown as ConsoleApi;
  return { api, sent };
}

afterEach(() => vi.useRealTimers());

describe("incident changes", () => {
  const panel = (failures: unknown[]) => {
    const fake = fakeApi(failures);
    const onChanged = vi.fn();
    const store = createIncidentPanel({ api: fake.api, incidentId: "i-1", writable: () => true, onChanged });
    return { ...fake, store, onChanged };
  };

  it.each([
    ["no reply", new ApiError("offline", 0), true, "incident.uncertain"],
    ["a server failure", new ApiError("down", 503), true, "incident.uncertain"],
    ["a stale revision", new ApiError("changed", 409, "incident_conflict"), false, "incident.conflict"],
    [
      "a still active incident",
      new ApiError("active", 409, "incident_active"),
      false,
      "incident.stillActive",
    ],
    ["a refusal", new ApiError("no", 403, "forbidden"), false, "incident.forbidden"],
    ["too many requests", new ApiError("slow", 429), false, "incident.rate"],
    ["a bad request", new ApiError("bad", 400, "invalid_note"), false, "incident.failed"],
  ])("after %s keeps the action only when it may have been applied", async (_, error, kept, key) => {
    const { store, sent } = panel([error]);
    await store.getState().load();
    store.getState().setNote("first note");
    await store.getState().submit("note");
    const state = store.getState();
    expect([state.kept !== null, state.message, state.failed]).toEqual([kept, key, !kept]);
    expect(sent).toHaveLength(1);
  });

  it("retries the identical action after a time-out, and starts nothing new meanwhile", async () => {
    vi.useFakeTimers();
    const { store, sent, onChanged } = panel(["hang"]);
    await store.getState().load();
    store.getState().setNote("  first\r\nnote ");
    const first = store.getState().submit("note");
    await vi.advanceTimersByTimeAsync(8000);
    await first;
    expect(store.getState()).toMatchObject({ message: "incident.uncertain", saving: false });

    store.getState().setNote("another note");
    await store.getState().submit("note");
    store.getState().setOwner("");
    await store.getState().submit("assign");
    expect(sent).toHaveLength(1);

    await store.getState().retrySame();
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[0]).toMatchObject({ kind: "note", note: "first\nnote", revision: 7 });
    expect(sent[0]?.request_id).toMatch(/^[0-9a-f-]{36}$/);
    expect(store.getState()).toMatchObject({ kept: null, message: "incident.saved" });
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it("gives every new action its own request id and the revision seen", async () => {
    const { store, sent } = panel([]);
    await store.getState().load();
    store.getState().setNote("one");
    await store.getState().submit("note");
    store.getState().setNote("two");
    await store.getState().submit("note");
    expect(sent.map((action) => action.revision)).toEqual([7, 7]);
    expect(sent[0]?.request_id).not.toBe(sent[1]?.request_id);
  });

  it("sends no unacceptable note and no 'done' for an active incident", async () => {
    const { store, sent } = panel([]);
    await store.getState().load();
    store.getState().setNote("x\u202Ey");
    await store.getState().submit("note");
    store.getState().setWorkflow("done");
    await store.getState().submit("workflow");
    expect(sent).toEqual([]);
  });
});

describe("account changes", () => {
  const report = (role = ""): AccountReport => ({
    account: {
      id: "u-1",
      username: "mallory",
      name: "Mallory",
      role,
      revision: 4,
      moderation_until: "",
      automatic_until: "",
      protected: false,
    },
    actions: [],
    next_before: 0,
  });
  function accounts(failures: unknown[], role = "") {
    const sent: Record<string, unknown>[] = [];
    const api = {
      adminAccount: vi.fn(async () => report(role)),
      adminAccountAction: vi.fn(async (_id: string, action: Record<string, unknown>) => {
        sent.push(action);
        const failure = failures.shift();
        if (failure) throw failure;
        return { ok: true };
      }),
    } as unknown as ConsoleApi;
    const store = createAccountStore(api);
    return { store, sent };
  }

  it.each([
    ["the exact user name", "mallory", "", "restrict", true],
    ["the user name in other letter case", "Mallory", "", "restrict", false],
    ["a restriction of an account with a level", "mallory", "viewer", "restrict", false],
    ["a level change of an account with a level", "mallory", "viewer", "role", true],
  ] as const)("reviews with %s: %s", async (_, confirm, role, kind, opens) => {
    const { store } = accounts([], role);
    store.getState().setQuery("@mallory");
    await store.getState().lookup();
    store.getState().edit({ kind, reason: "spam reports", confirm });
    store.getState().startReview();
    expect(store.getState().review !== null).toBe(opens);
  });

  it("keeps the reviewed action after no reply and sends exactly it again", async () => {
    const { store, sent } = accounts([new ApiError("offline", 0)]);
    store.getState().setQuery("mallory");
    await store.getState().lookup();
    store.getState().edit({ kind: "restrict", hours: 168, reason: "spam\r\nreports ", confirm: "mallory" });
    store.getState().startReview();
    await store.getState().apply();
    expect(store.getState()).toMatchObject({ message: "account.uncertain", review: null, stale: true });
    store.getState().startReview();
    expect(store.getState().review).toBeNull();
    await store.getState().retrySame();
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[0]).toMatchObject({
      kind: "restrict",
      hours: 168,
      revision: 4,
      reason: "spam\nreports",
      role: "",
    });
  });
});
