import { cleanup, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";
import { LanguageProvider } from "../i18n/LanguageProvider";
import { createLanguagePacks } from "../i18n/languagePacks";
import type { DictionarySet } from "../i18n/translate";
import type { Session, SessionState, SessionStore } from "../session/sessionStore";
import { AppRoot } from "./AppRoot";
import { wirePageVault } from "./wiring";

// Routing is under test, not the screens: each screen module is a stand-in that names itself.
// The notices read the page's encrypted store unless a test hands them one.
wirePageVault();

vi.mock("../screens/AuthScreen", () => ({
  AuthScreen: ({ variant }: { variant: string }) => <p>{`AuthScreen:${variant}`}</p>,
}));
vi.mock("../screens/SetupAccount", () => ({ SetupAccount: () => <p>SetupAccount</p> }));
vi.mock("../screens/shell/Shell", () => ({ Shell: () => <p>Shell</p> }));
vi.mock("../screens/LockGate", () => ({ LockGate: () => <p>LockGate</p> }));
vi.mock("../screens/AdminDesk", () => ({ AdminDesk: () => <p>AdminDesk</p> }));
vi.mock("../screens/AdminForbidden", () => ({ AdminForbidden: () => <p>AdminForbidden</p> }));
vi.mock("../screens/GuestCallScreen", () => ({
  GuestCallScreen: ({ onExit }: { onExit: () => void }) => (
    <button type="button" onClick={onExit}>
      GuestCallScreen
    </button>
  ),
}));

const GUEST_ID = "0f8e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b";

function sessionFor(user: Partial<Session["user"]> = {}): Session {
  return {
    access_token: "access",
    refresh_token: "refresh",
    device_id: "device-1",
    user: { id: "user-1", username: "ada", display_name: "Ada", ...user },
  };
}

function storeWith(session: Session | null, booting = false): SessionStore {
  return createStore<Partial<SessionState>>()(() => ({
    session,
    booting,
    error: null,
    boot: vi.fn(async () => {}),
    refresh: vi.fn(async () => session),
  })) as unknown as SessionStore;
}

function visit(address: string) {
  window.history.replaceState(null, "", address);
}

async function shown(): Promise<string> {
  await waitFor(() => expect(document.querySelector(".screen-fallback")).toBeNull());
  return document.body.textContent ?? "";
}

afterEach(() => {
  cleanup();
  visit("/");
});

describe("the root view", () => {
  it("shows the boot view while booting and calls boot once on mount", async () => {
    const store = storeWith(null, true);
    render(<AppRoot store={store} />);
    expect(screen.getByRole("status").textContent).toContain("Zelk");
    expect(store.getState().boot).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no session in the messenger", "/web/", null, "AuthScreen:app"],
    ["no session on the admin route", "/admin/", null, "AuthScreen:ops"],
    ["a session in the messenger", "/web/", sessionFor(), "LockGateShell"],
    ["an administrator on the admin route", "/admin", sessionFor({ is_admin: true }), "LockGateAdminDesk"],
    ["a non-administrator on the admin route", "/admin/", sessionFor({ is_admin: false }), "AdminForbidden"],
    [
      "an administrator flag as text",
      "/admin/",
      sessionFor({ is_admin: "true" as unknown as boolean }),
      "AdminForbidden",
    ],
    ["a guest call without a session", `/web/?guest_call=${GUEST_ID}`, null, "GuestCallScreen"],
    [
      "a guest call in upper case with a session",
      `/web/?guest_call=${GUEST_ID.toUpperCase()}`,
      sessionFor(),
      "GuestCallScreen",
    ],
    ["a malformed guest call", "/web/?guest_call=nope", null, "AuthScreen:app"],
    ["a guest call on the admin route", `/admin/?guest_call=${GUEST_ID}`, null, "AuthScreen:ops"],
  ])("routes %s", async (_case, address, session, expected) => {
    visit(address);
    render(<AppRoot store={storeWith(session)} />);
    expect(await shown()).toContain(expected);
  });

  it.each([
    ["credentials_set false", { credentials_set: false }, "/web/", true],
    ["credentials_set true", { credentials_set: true }, "/web/", false],
    ["credentials_set missing", {}, "/web/", false],
    [
      "credentials_set false on the admin route",
      { credentials_set: false, is_admin: true },
      "/admin/",
      false,
    ],
  ])("shows the profile setup only for %s", async (_case, user, address, expected) => {
    visit(address);
    render(<AppRoot store={storeWith(sessionFor(user))} />);
    expect((await shown()).includes("SetupAccount")).toBe(expected);
  });

  it("leaves a guest call by dropping the query without a new history entry", async () => {
    visit(`/web/chats?guest_call=${GUEST_ID}&x=1#top`);
    const length = window.history.length;
    render(<AppRoot store={storeWith(null)} />);
    (await screen.findByRole("button", { name: "GuestCallScreen" })).click();
    await waitFor(() => expect(document.body.textContent).toContain("AuthScreen:app"));
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe(
      "/web/chats#top",
    );
    expect(window.history.length).toBe(length);
  });

  it("refreshes an administrator session every 10 minutes, only on the admin route", async () => {
    vi.useFakeTimers();
    try {
      for (const [address, expected] of [
        ["/admin/", 2],
        ["/web/", 0],
      ] as const) {
        visit(address);
        const store = storeWith(sessionFor({ is_admin: true }));
        render(<AppRoot store={store} />);
        vi.advanceTimersByTime(1_200_000);
        expect(store.getState().refresh).toHaveBeenCalledTimes(expected);
        cleanup();
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps --kb at 0px without a covering keyboard", () => {
    render(<AppRoot store={storeWith(null, true)} />);
    expect(document.documentElement.style.getPropertyValue("--kb")).toBe("0px");
  });
});

describe("the root view before the dictionaries are in", () => {
  const dictionaries: DictionarySet = { base: { en: { "boot.session": "Signing in…" } }, overlay: {} };

  /** The root view in a provider whose built-in dictionaries arrive (or fail) when the test says so. */
  function renderWithDictionaries(store: SessionStore) {
    let arrive!: (set: DictionarySet) => void;
    let fail!: (error: Error) => void;
    const builtIn = new Promise<DictionarySet>((resolve, reject) => {
      arrive = resolve;
      fail = reject;
    });
    const packs = createLanguagePacks(builtIn, async () => new Response("", { status: 503 }));
    render(
      <LanguageProvider
        environment={{
          readStoredLanguage: () => "en",
          storeLanguage: () => {},
          browserLanguages: () => [],
          guessLanguage: async () => undefined,
          packs,
          applyToDocument: () => {},
        }}
      >
        <AppRoot store={store} />
      </LanguageProvider>,
    );
    return { arrive, fail };
  }

  const rootText = () => document.body.textContent;

  it.each([
    ["while the session boots", storeWith(null, true)],
    ["with the session already known", storeWith(null)],
    ["with a signed-in session", storeWith(sessionFor())],
  ])("shows only the boot view, without any text, %s", async (_case, store) => {
    const { arrive } = renderWithDictionaries(store);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(rootText()).toBe("Zelk");
    expect(document.querySelector(".boot-view .spinner")).not.toBeNull();
    expect(store.getState().boot).toHaveBeenCalledTimes(1);

    arrive(dictionaries);
    if (store.getState().booting) {
      await waitFor(() => expect(rootText()).toBe("ZelkSigning in…"));
    } else {
      await waitFor(() => expect(document.querySelector(".boot-view")).toBeNull());
    }
    expect(rootText()).not.toContain("boot.session");
  });

  it("shows a start-up failure instead of the screens when the dictionaries cannot be loaded", async () => {
    const { fail } = renderWithDictionaries(storeWith(null));
    fail(new Error("chunk failed"));
    await waitFor(() => expect(rootText()).toBe("ZelkZelk could not be loaded. Reload the page."));
    expect(document.querySelector(".spinner")).toBeNull();
  });
});
