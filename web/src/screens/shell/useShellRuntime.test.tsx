import { cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Session, SessionStore } from "../../session/sessionStore";
import type { ChatStore } from "./chat/chatStore";
import { useShellRuntime } from "./useShellRuntime";

vi.mock("../../crypto/identity/pageKeys", () => ({
  pageKeys: async () => ({ startPrekeyMaintenance: () => () => {} }),
}));
vi.mock("../../crypto/seal/defaultSecretPreference", () => ({ syncDefaultSecretPreference: async () => {} }));

const session = (device: string, token: string): Session => ({
  access_token: token,
  refresh_token: "r",
  user: { id: "u" } as Session["user"],
  device_id: device,
});

function fakeChat() {
  const calls: string[] = [];
  const chat = {
    getState: () => ({
      connect: (current: Session) => calls.push(`connect ${current.device_id} ${current.access_token}`),
      disconnect: () => calls.push("disconnect"),
      updateToken: (token: string) => calls.push(`token ${token}`),
    }),
  } as unknown as ChatStore;
  return { chat, calls };
}

const store = { getState: () => ({ refresh: async () => null }) } as unknown as SessionStore;

function Runtime({ current, chat }: { current: Session; chat: ChatStore }) {
  useShellRuntime(current, store, chat);
  return <i />;
}

afterEach(cleanup);

describe("main screen runtime hook", () => {
  it("connects once per device, hands refreshed tokens over, and disconnects when the screen goes", async () => {
    const { chat, calls } = fakeChat();
    const view = render(<Runtime current={session("d1", "t1")} chat={chat} />);
    view.rerender(<Runtime current={session("d1", "t2")} chat={chat} />);
    view.rerender(<Runtime current={session("d2", "t3")} chat={chat} />);
    view.unmount();
    // The library runs the clean-ups of an unmounted tree after the current task.
    await waitFor(() => expect(calls).toHaveLength(7));
    expect(calls.filter((call) => !call.startsWith("token t1"))).toEqual([
      "connect d1 t1",
      "token t2",
      "disconnect",
      "connect d2 t3",
      "token t3",
      "disconnect",
    ]);
  });
});
