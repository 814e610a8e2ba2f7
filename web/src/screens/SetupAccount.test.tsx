import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";
import tr from "../i18n/dictionaries/tr.base.json";
import type { Session, SessionUser } from "../session/sessionRecord";
import type { SessionStore } from "../session/sessionStore";
import { SetupAccount } from "./SetupAccount";

// Outside a language provider the screens speak Turkish.
const text = (key: string) => (tr as Record<string, string>)[key] ?? key;

const sessionOf = (user: Partial<SessionUser>): Session => ({
  access_token: "a",
  refresh_token: "r",
  device_id: "d",
  user: { id: "u", credentials_set: false, ...user },
});

// Nothing here submits, so the store is never read.
const unusedStore = createStore(() => ({})) as unknown as SessionStore;

const inputOf = (key: string) => screen.getByLabelText(text(key), { exact: true }) as HTMLInputElement;

afterEach(cleanup);

describe("the account set-up overlay", () => {
  it.each<[Partial<SessionUser>, string, string]>([
    [{ display_name: "Zelk", username: "p_0123456789ab" }, "", ""],
    [{ display_name: "Ada", username: "ada_k", email: "ada@example.test" }, "Ada", "ada_k"],
  ])("starts from %j", (user, display, username) => {
    render(<SetupAccount session={sessionOf(user)} store={unusedStore} />);
    expect(inputOf("setup.display").value).toBe(display);
    expect(inputOf("setup.user").value).toBe(username);
    expect(inputOf("setup.email").value).toBe(user.email ?? "");
  });

  it("cannot be postponed once the deadline has passed", () => {
    render(
      <SetupAccount
        session={sessionOf({ credentials_expired: true, credentials_until: "2020-01-01T00:00:00Z" })}
        store={unusedStore}
      />,
    );
    expect(screen.getByText(text("setup.titleExpired"))).toBeTruthy();
    expect(screen.queryByText(text("setup.later"))).toBeNull();
    expect(screen.queryByText(/2020/)).toBeNull();
    expect(screen.getByText(text("setup.resendCode"))).toBeTruthy();
  });

  it('shows the deadline and stays hidden for the page life after "Later"', () => {
    const session = sessionOf({ credentials_until: "2031-05-06T07:08:00Z" });
    const first = render(<SetupAccount session={session} store={unusedStore} />);
    expect(screen.getByText(text("setup.title"))).toBeTruthy();
    expect(screen.getByText(/2031/)).toBeTruthy();
    fireEvent.click(screen.getByText(text("setup.later")));
    expect(screen.queryByRole("dialog")).toBeNull();
    first.unmount();
    render(<SetupAccount session={session} store={unusedStore} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [false, null],
    [true, "dialog"],
  ])("with an expired deadline %s, Escape leaves the dialog as %s", async (credentials_expired, left) => {
    // A fresh module: "Later" of an earlier test lasts for its page life.
    vi.resetModules();
    const { SetupAccount: Fresh } = await import("./SetupAccount");
    render(<Fresh session={sessionOf({ credentials_expired })} store={unusedStore} />);
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog") && "dialog").toBe(left);
  });
});
