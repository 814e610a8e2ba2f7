import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { isPendingLogout, queuePendingLogout } from "../slots/pendingLogouts";
import type { KeyValueStorage } from "../slots/platformStorage";
import { afterFailedRefresh, createExclusiveRunner, refreshProcedure } from "./lockedRefresh";
import { databaseHandovers, KEPT_HANDOVERS, memoryHandovers } from "./refreshHandover";
import { loadStoredSession, type Session, storeSession } from "./sessionRecord";
import {
  createSessionStore,
  LOGOUT_FAILED_TEXT,
  LOGOUT_PENDING_TEXT,
  REFRESH_RETRY_MS,
  type SessionEnvironment,
} from "./sessionStore";

const KEY = "zelk.session";

function memoryStorage(refuse: (key: string) => boolean = () => false) {
  const map = new Map<string, string>();
  const storage: KeyValueStorage = {
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => {
      if (refuse(key)) throw new DOMException("full", "QuotaExceededError");
      map.set(key, value);
    },
    removeItem: (key) => void map.delete(key),
  };
  return { storage, map };
}

const session = (refresh: string, user = "u1", device = "d1"): Session => ({
  access_token: `access-${refresh}`,
  refresh_token: refresh,
  user: { id: user, username: user },
  device_id: device,
});

const offline = () => new ApiError("Sunucuya ulaşılamıyor.", 0, "network_error");
const expired = () => new ApiError("Oturum süresi doldu", 401, "unauthorized");

function environment(overrides: Partial<SessionEnvironment> = {}, refuse?: (key: string) => boolean) {
  const { storage, map } = memoryStorage(refuse);
  const timers: Array<{ run: () => void; ms: number; live: boolean }> = [];
  const env: SessionEnvironment = {
    adminRoute: false,
    storage: () => storage,
    exclusive: createExclusiveRunner(undefined),
    handovers: memoryHandovers(),
    vaultReady: async () => undefined,
    refreshSession: vi.fn(async (current: Session) => session(`${current.refresh_token}+`)),
    adminRefresh: vi.fn(async () => Promise.reject(expired())),
    adminLogin: vi.fn(),
    adminLogout: vi.fn(async () => undefined),
    passwordLogin: vi.fn(async () => {
      const fresh = session("login");
      storeSession(fresh, storage);
      return fresh;
    }),
    registerAccount: vi.fn(),
    phoneSignIn: vi.fn(),
    revokeRefreshToken: vi.fn(async () => undefined),
    postSignIn: vi.fn(async () => undefined),
    clearUserLocalState: vi.fn(async () => undefined),
    setTimer: (run, ms) => {
      const timer = {
        run: () => {
          timer.live = false;
          run();
        },
        ms,
        live: true,
      };
      timers.push(timer);
      return timer;
    },
    clearTimer: (handle) => {
      (handle as { live: boolean }).live = false;
    },
    reload: vi.fn(),
    ...overrides,
  };
  const liveTimers = () => timers.filter((timer) => timer.live);
  return { env, storage, map, liveTimers };
}

const stored = (map: Map<string, string>) => JSON.parse(map.get(KEY) ?? "null") as Session | null;

describe("the stored session record", () => {
  it.each([
    ["an administrator session", { ...session("r"), auth_mode: "admin_cookie" }, false],
    ["a session whose refresh token is queued for logout", session("queued"), true],
  ])("%s is removed when loaded", (_, record, queue) => {
    const { storage, map } = memoryStorage();
    map.set(KEY, JSON.stringify(record));
    if (queue) queuePendingLogout("queued", storage);
    expect(loadStoredSession(storage)).toBeNull();
    expect(map.has(KEY)).toBe(false);
  });

  it.each([["{not json"], ["null"], ['"text"']])("an unreadable value %j reads as none", (text) => {
    const { storage, map } = memoryStorage();
    map.set(KEY, text);
    expect(loadStoredSession(storage)).toBeNull();
  });

  it("an administrator session is never stored and leaves the stored one in place", () => {
    const { storage, map } = memoryStorage();
    storeSession(session("user"), storage);
    storeSession({ ...session(""), auth_mode: "admin_cookie" }, storage);
    expect(stored(map)?.refresh_token).toBe("user");
    storeSession(null, storage);
    expect(map.has(KEY)).toBe(false);
  });
});

describe("the refresh procedure", () => {
  it.each([
    ["nothing is stored", null, null, "signed-out", 0],
    ["another tab already refreshed", session("other"), null, "adopted", 0],
    ["the session was removed during the call", session("r1"), "removed", "signed-out", 1],
    ["another tab stored a new session during the call", session("r1"), session("other"), "adopted", 1],
    ["nothing changed", session("r1"), "same", "refreshed", 1],
  ] as const)("when %s", async (_, before, during, kind, calls) => {
    const { storage, map } = memoryStorage();
    if (before) storeSession(before, storage);
    const refreshSession = vi.fn(async () => {
      if (during === "removed") storeSession(null, storage);
      else if (during && during !== "same") storeSession(during, storage);
      return session("fresh");
    });
    const outcome = await refreshProcedure(session("r1"), {
      loadStoredSession: () => loadStoredSession(storage),
      storeSession: (next) => storeSession(next, storage),
      refreshSession,
      handovers: memoryHandovers(),
    });
    expect(outcome.kind).toBe(kind);
    expect(refreshSession).toHaveBeenCalledTimes(calls);
    if (kind === "refreshed") expect(stored(map)?.refresh_token).toBe("fresh");
    if (kind === "adopted" && outcome.kind === "adopted") expect(outcome.session.refresh_token).toBe("other");
  });

  it.each([
    ["one refresh behind", ["r1"], "r1+"],
    ["two refreshes behind", ["r1", "r1+"], "r1++"],
  ])(
    "adopts the recorded session when local storage is %s, without calling the service",
    async (_, spent, latest) => {
      const { storage } = memoryStorage();
      storeSession(session("r1"), storage);
      const handovers = memoryHandovers();
      for (const token of spent) await handovers.record({ spent: token, session: session(`${token}+`) });
      const refreshSession = vi.fn(async () => session("fresh"));
      const steps = {
        loadStoredSession: () => loadStoredSession(storage),
        storeSession: (next: Session) => storeSession(next, storage),
        refreshSession,
        handovers,
      };
      expect(await refreshProcedure(session("r1"), steps)).toEqual({
        kind: "adopted",
        session: session(latest),
      });
      expect(refreshSession).not.toHaveBeenCalled();
    },
  );

  it("records the new session in the database before storing it, for the next lock holder", async () => {
    const { storage } = memoryStorage();
    storeSession(session("r1"), storage);
    const handovers = databaseHandovers();
    const outcome = await refreshProcedure(session("r1"), {
      loadStoredSession: () => loadStoredSession(storage),
      storeSession: (next) => storeSession(next, storage),
      refreshSession: async () => session("r2"),
      handovers,
    });
    expect(outcome).toEqual({ kind: "refreshed", session: session("r2") });
    // Another tab's reading of local storage still shows r1: the database record carries it to r2.
    const lagging = memoryStorage().storage;
    storeSession(session("r1"), lagging);
    const next = await refreshProcedure(session("r1"), {
      loadStoredSession: () => loadStoredSession(lagging),
      storeSession: (fresh) => storeSession(fresh, lagging),
      refreshSession: async () => Promise.reject(new Error("spent twice")),
      handovers: databaseHandovers(),
    });
    expect(next).toEqual({ kind: "adopted", session: session("r2") });
  });

  it("keeps the latest handovers only", async () => {
    const handovers = databaseHandovers();
    for (let index = 0; index < KEPT_HANDOVERS + 3; index++)
      await handovers.record({ spent: `t${index}`, session: session(`t${index + 1}`) });
    const kept = await handovers.read();
    expect(kept).toHaveLength(KEPT_HANDOVERS);
    expect(kept.at(-1)?.spent).toBe(`t${KEPT_HANDOVERS + 2}`);
  });

  it.each([
    ["nothing is stored any more", null, offline(), "signed-out"],
    ["another tab stored a newer session", session("other"), expired(), "adopt"],
    ["the service refused the token", session("r1"), expired(), "expired"],
    ["the service could not be reached", session("r1"), offline(), "retry"],
  ] as const)("after a failed refresh, when %s: %s", (_, stored, error, kind) => {
    expect(afterFailedRefresh(session("r1"), stored, error).kind).toBe(kind);
  });

  it("without named locks, concurrent callers in the page share one run", async () => {
    const exclusive = createExclusiveRunner(undefined);
    const work = vi.fn(async () => "done");
    const results = await Promise.all([exclusive("lock", work), exclusive("lock", work)]);
    expect(results).toEqual(["done", "done"]);
    expect(work).toHaveBeenCalledTimes(1);
  });
});

describe("boot", () => {
  it("refreshes the stored session and publishes the keys", async () => {
    const { env, storage, map } = environment();
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    await store.getState().boot();
    expect(store.getState()).toMatchObject({
      booting: false,
      error: null,
      session: { refresh_token: "r1+" },
    });
    expect(stored(map)?.refresh_token).toBe("r1+");
    expect(env.postSignIn).toHaveBeenCalledWith(session("r1+"));
  });

  it("starts offline with the stored session and retries every 60 s while it keeps failing", async () => {
    const refreshSession = vi.fn(async (_current: Session): Promise<Session> => Promise.reject(offline()));
    const { env, storage, liveTimers } = environment({ refreshSession });
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    await store.getState().boot();
    expect(store.getState()).toMatchObject({ booting: false, session: { refresh_token: "r1" } });
    const fireRetry = async () => {
      await vi.waitFor(() => expect(liveTimers().map((timer) => timer.ms)).toEqual([REFRESH_RETRY_MS]));
      liveTimers()[0]?.run();
    };
    for (let round = 2; round <= 3; round++) {
      await fireRetry();
      await vi.waitFor(() => expect(refreshSession).toHaveBeenCalledTimes(round));
    }
    refreshSession.mockImplementation(async (current: Session) => session(`${current.refresh_token}+`));
    await fireRetry();
    await vi.waitFor(() => expect(store.getState().session?.refresh_token).toBe("r1+"));
    expect(liveTimers()).toEqual([]);
    expect(env.postSignIn).not.toHaveBeenCalled();
  });

  it("an authentication failure at start removes the stored session", async () => {
    const { env, storage, map, liveTimers } = environment({
      refreshSession: async () => Promise.reject(expired()),
    });
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    await store.getState().boot();
    expect(store.getState()).toMatchObject({ booting: false, session: null });
    expect(map.has(KEY)).toBe(false);
    expect(liveTimers()).toEqual([]);
  });

  it("a failure after another tab refreshed adopts that tab's session", async () => {
    const { env, storage } = environment();
    env.refreshSession = async () => {
      storeSession(session("by-other-tab"), storage);
      throw expired();
    };
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    await store.getState().boot();
    expect(store.getState().session?.refresh_token).toBe("by-other-tab");
    expect(env.postSignIn).toHaveBeenCalledTimes(1);
  });

  it("on the admin route an expired cookie is simply signed out, another failure is shown", async () => {
    const first = environment({ adminRoute: true });
    const signedOut = createSessionStore(first.env).store;
    await signedOut.getState().boot();
    expect(signedOut.getState()).toMatchObject({ session: null, booting: false, error: null });

    const second = environment({
      adminRoute: true,
      adminRefresh: async () => Promise.reject(new ApiError("", 503)),
    });
    const failed = createSessionStore(second.env).store;
    await failed.getState().boot();
    expect(failed.getState()).toMatchObject({ session: null, error: "Yönetici oturumu yenilenemedi" });
  });
});

describe("logout", () => {
  it("queues the token, clears local state, revokes and drops the queued token", async () => {
    const { env, storage, map } = environment();
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    await store.getState().logout();
    expect(store.getState()).toMatchObject({ session: null, error: null });
    expect(map.has(KEY)).toBe(false);
    expect(env.clearUserLocalState).toHaveBeenCalledWith("u1");
    expect(env.revokeRefreshToken).toHaveBeenCalledWith("r1");
    expect(isPendingLogout("r1", storage)).toBe(false);
  });

  it("offline: signs out here and keeps the token queued for a later flush", async () => {
    const revoke = vi.fn(async (_token: string): Promise<void> => Promise.reject(offline()));
    const { env, storage } = environment({ revokeRefreshToken: revoke });
    storeSession(session("r1"), storage);
    const { store, flushLogouts } = createSessionStore(env);
    await store.getState().logout();
    expect(store.getState()).toMatchObject({ session: null, error: LOGOUT_PENDING_TEXT });
    expect(isPendingLogout("r1", storage)).toBe(true);
    revoke.mockImplementation(async () => undefined);
    expect(await flushLogouts()).toBe(1);
    expect(isPendingLogout("r1", storage)).toBe(false);
  });

  it("when the queue cannot be stored and the service is unreachable, stays signed in", async () => {
    const { env, storage, map } = environment(
      { revokeRefreshToken: async () => Promise.reject(new ApiError("", 0, "network_error")) },
      (key) => key === "zelk.pendingLogouts.v1",
    );
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    await store.getState().logout();
    expect(store.getState()).toMatchObject({ session: { refresh_token: "r1" } });
    expect(store.getState().error).toBe(LOGOUT_FAILED_TEXT);
    expect(map.has(KEY)).toBe(true);
    expect(env.clearUserLocalState).not.toHaveBeenCalled();
  });

  it("a refresh rejected by the service runs the whole logout", async () => {
    const { env, storage, map } = environment({ refreshSession: async () => Promise.reject(expired()) });
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    expect(await store.getState().refresh()).toBeNull();
    expect(store.getState().session).toBeNull();
    expect(map.has(KEY)).toBe(false);
    expect(env.revokeRefreshToken).toHaveBeenCalledWith("r1");
  });
});

describe("sign-in actions and other tabs", () => {
  it("a failed sign-in sets the error text and rejects; a later one clears it", async () => {
    const failure = new ApiError("", 401);
    const { env } = environment();
    env.passwordLogin = vi.fn().mockRejectedValueOnce(failure).mockImplementation(env.passwordLogin);
    const { store } = createSessionStore(env);
    await expect(store.getState().login("ada", "pw")).rejects.toBe(failure);
    expect(store.getState().error).toBe("Giriş başarısız");
    await store.getState().login("ada", "pw");
    expect(store.getState()).toMatchObject({ error: null, session: { refresh_token: "login" } });
    expect(env.postSignIn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the same user and device", session("r2"), "adopt"],
    ["another user", session("r2", "u2"), "reload"],
    ["nothing", null, "sign out"],
  ] as const)("a stored change to %s", (_, next, decision) => {
    const { env, storage } = environment();
    storeSession(session("r1"), storage);
    const { store } = createSessionStore(env);
    storeSession(next, storage);
    store.getState().followStoredSession();
    expect(store.getState().session).toEqual(decision === "adopt" ? next : null);
    expect(env.reload).toHaveBeenCalledTimes(decision === "reload" ? 1 : 0);
  });

  it("does not notify subscribers of a change that alters nothing", () => {
    const { env } = environment();
    const { store } = createSessionStore(env);
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().followStoredSession();
    store.getState().updateUser({ id: "u9" });
    expect(listener).not.toHaveBeenCalled();
  });
});
