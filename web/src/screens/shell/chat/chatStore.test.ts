import { describe, expect, it, vi } from "vitest";
import type { Frame } from "../../../api/live/frameCodec";
import type { LiveHandlers } from "../../../api/live/liveConnection";
import { installLiveSend, liveSend } from "../../../api/live/liveSend";
import type { Session } from "../../../session/sessionStore";
import { type ChatEnvironment, createChatStore, RETRY_FRAME_LIMIT } from "./chatStore";
import { RunScope } from "./runScope";

const session = (user = "u1", device = "d1", token = "tok"): Session => ({
  access_token: token,
  refresh_token: "r",
  user: { id: user, username: user } as Session["user"],
  device_id: device,
});

function fakeChat(failed: Frame[] = []) {
  const links: {
    token: string;
    userId: string;
    handlers: LiveHandlers;
    connect: ReturnType<typeof vi.fn>;
    close: ReturnType<typeof vi.fn>;
    setToken: ReturnType<typeof vi.fn>;
    send: ReturnType<typeof vi.fn>;
  }[] = [];
  const dispatched: { frame: Frame; session: Session; scope: number }[] = [];
  const env: ChatEnvironment = {
    openLink: (token, handlers, userId) => {
      const link = {
        token,
        userId,
        handlers,
        connect: vi.fn(),
        close: vi.fn(),
        setToken: vi.fn(),
        send: vi.fn(() => true),
      };
      links.push(link);
      return link;
    },
    failedFrames: () => failed,
    installSendHook: installLiveSend,
    dispatch: (frame, current, scope) => dispatched.push({ frame, session: current, scope }),
  };
  return { store: createChatStore(env), links, dispatched };
}

const typing: Frame = { v: 1, type: "typing", payload: { conversation_id: "c" } };

describe("chat store connection", () => {
  it("connects with the session's token and user, and follows the connection's status", () => {
    const { store, links } = fakeChat();
    store.getState().connect(session());
    const [link] = links;
    expect([link?.token, link?.userId, link?.connect.mock.calls.length]).toEqual(["tok", "u1", 1]);
    link?.handlers.onStatus("open");
    expect(store.getState().connected).toBe(true);
    link?.handlers.onStatus("closed");
    expect(store.getState().connected).toBe(false);
  });

  it("loads the newest failed outbox frames as retry frames", () => {
    const failed = Array.from({ length: RETRY_FRAME_LIMIT + 4 }, (_, i) => ({ v: 1, type: "msg.send", id: `m${i}` }));
    const { store } = fakeChat(failed);
    store.getState().connect(session());
    const ids = [...store.getState().retryFrames.keys()];
    expect([ids.length, ids[0], ids.at(-1)]).toEqual([RETRY_FRAME_LIMIT, "m4", `m${RETRY_FRAME_LIMIT + 3}`]);
  });

  it("sends through the page's hook only while connected", () => {
    const { store, links } = fakeChat();
    store.getState().connect(session());
    expect(liveSend(typing)).toBe(true);
    expect(links[0]?.send).toHaveBeenCalledWith(typing);
    store.getState().disconnect();
    expect(liveSend(typing)).toBe(false);
    expect(links[0]?.close).toHaveBeenCalled();
  });

  it("dispatches frames with the connected session and scope; an older connection's callbacks change nothing", () => {
    const { store, links, dispatched } = fakeChat();
    store.getState().connect(session("u1"));
    const firstScope = store.getState().scope.current;
    links[0]?.handlers.onFrame(typing);
    store.getState().connect(session("u2"));
    expect(links[0]?.close).toHaveBeenCalled();
    links[0]?.handlers.onStatus("open");
    links[0]?.handlers.onFrame(typing);
    expect(store.getState().connected).toBe(false);
    expect(dispatched.map((entry) => [entry.session.user.id, entry.scope])).toEqual([["u1", firstScope]]);
    store.getState().disconnect();
    links[1]?.handlers.onStatus("open");
    links[1]?.handlers.onFrame(typing);
    expect(store.getState().connected).toBe(false);
    expect(dispatched).toHaveLength(1);
  });

  it("hands a new token to the connection and to the work that follows", () => {
    const { store, links, dispatched } = fakeChat();
    store.getState().connect(session());
    store.getState().updateToken("fresh");
    expect(links[0]?.setToken).toHaveBeenCalledWith("fresh");
    links[0]?.handlers.onFrame(typing);
    expect(dispatched[0]?.session.access_token).toBe("fresh");
  });

  it.each([
    ["the connected session", session("u1", "d1", "other-token"), true],
    ["another device of the user", session("u1", "d2"), false],
    ["another user", session("u2", "d1"), false],
    ["no session", null, false],
  ])("treats %s as current: %s", (_name, candidate, expected) => {
    const { store } = fakeChat();
    store.getState().connect(session("u1", "d1"));
    expect(store.getState().isConnectedSession(candidate)).toBe(expected);
    store.getState().disconnect();
    expect(store.getState().isConnectedSession(candidate)).toBe(false);
  });

  it("empties its state on disconnect", () => {
    const { store, links } = fakeChat([{ v: 1, type: "msg.send", id: "f" }]);
    store.getState().connect(session());
    links[0]?.handlers.onStatus("open");
    store.getState().disconnect();
    expect([store.getState().connected, store.getState().retryFrames.size]).toEqual([false, 0]);
  });
});

describe("run scope", () => {
  it("runs one task per key and scope, forgets it when settled, and starts over after a reset", async () => {
    const scope = new RunScope();
    let runs = 0;
    const task = async () => ++runs;
    const first = scope.run(scope.current, "k", task);
    expect(scope.run(scope.current, "k", task)).toBe(first);
    const other = scope.run(scope.current, "other", task);
    expect(other).not.toBe(first);
    await Promise.all([first, other]);
    await scope.run(scope.current, "k", task);
    expect(runs).toBe(3);
    const before = scope.current;
    const pending = scope.run(before, "k", () => new Promise<number>(() => {}));
    scope.reset();
    expect(scope.isCurrent(before)).toBe(false);
    expect(scope.run(scope.current, "k", task)).not.toBe(pending);
  });

  it("forgets a failed task so the key can run again", async () => {
    const scope = new RunScope();
    await expect(scope.run(0, "k", async () => Promise.reject(new Error("no")))).rejects.toThrow("no");
    expect(await scope.run(0, "k", async () => "again")).toBe("again");
  });
});
