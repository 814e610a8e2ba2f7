import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { IDBFactory } from "fake-indexeddb";
import type { ComponentChildren } from "preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createStore, type StoreApi } from "zustand/vanilla";
import { IDENTITY_LOCKED_TEXT, IDENTITY_UNREADABLE_TEXT } from "../crypto/identity/localKeys";
import { BUILT_IN_DICTIONARIES } from "../i18n/builtInDictionaries";
import { LanguageProvider } from "../i18n/LanguageProvider";
import { createLanguagePacks } from "../i18n/languagePacks";
import { translate } from "../i18n/translate";
import {
  keyProblemRecorder,
  type Session,
  type SessionState,
  type SessionStore,
} from "../session/sessionStore";
import { createLocalVault, type VaultState } from "../vault/localVault";
import { memoryVaultEnvironment } from "../vault/memoryVaultEnvironment";
import { WRAP_ENTRY, withVaultDatabase } from "../vault/vaultDatabase";
import { AppRoot } from "./AppRoot";
import type { KeyRecoveryCalls } from "./keyRecovery";
import { SecurityNotices, type VaultNoticeSource } from "./SecurityNotices";
import { wirePageVault } from "./wiring";

// The notices read the page's encrypted store unless a test hands them one.
wirePageVault();

/** The texts as a screen outside a language provider shows them (Turkish), or in the given language. */
const text = (key: string, lang = "tr") => translate(BUILT_IN_DICTIONARIES, lang, key);
const SET_ASIDE_NOTICE = text("security.setAside");
const LOCKED_NOTICE = text("security.locked");
const STILL_UNUSABLE_TEXT = text("security.stillUnusable");
const KEYS_PUBLISHED_TEXT = text("security.published");

/** Renders inside a language provider whose stored choice is `lang`. */
function renderInLanguage(lang: string, children: ComponentChildren) {
  const packs = createLanguagePacks(
    Promise.resolve(BUILT_IN_DICTIONARIES),
    async () => new Response("", { status: 503 }),
  );
  return render(
    <LanguageProvider
      environment={{
        readStoredLanguage: () => lang,
        storeLanguage: () => {},
        browserLanguages: () => [],
        guessLanguage: async () => undefined,
        packs,
        applyToDocument: () => {},
      }}
    >
      {children}
    </LanguageProvider>,
  );
}

vi.mock("../screens/AuthScreen", () => ({ AuthScreen: () => <p>AuthScreen</p> }));
vi.mock("../screens/shell/Shell", () => ({ Shell: () => <p>Shell</p> }));
vi.mock("../screens/LockGate", () => ({ LockGate: () => null }));

const SESSION: Session = {
  access_token: "access",
  refresh_token: "refresh",
  device_id: "device-1",
  user: { id: "user-1", username: "ada" },
};

function sessionStoreWith(keyProblem: string | null, session: Session | null = SESSION): SessionStore {
  return createStore<Partial<SessionState>>()((set, get) => ({
    session,
    booting: false,
    error: null,
    keyProblem,
    boot: async () => {},
    recordKeyProblem: keyProblemRecorder(get as () => SessionState, set),
  })) as unknown as SessionStore;
}

function vaultWith(state: VaultState): VaultNoticeSource {
  const store: StoreApi<VaultState> = createStore<VaultState>()(() => state);
  return { state: store, dismissNotice: () => store.setState({ notice: undefined }) };
}

const QUIET_VAULT = vaultWith({ status: "open", notice: undefined, setAside: false });

function recoveryCalls(
  outcomes: (string | undefined)[] = [undefined],
): KeyRecoveryCalls & { order: string[] } {
  const order: string[] = [];
  return {
    order,
    publish: vi.fn(async (session: Session) => {
      order.push(`publish:${session.device_id}`);
      return outcomes.shift();
    }),
    resetIdentity: vi.fn(async () => {
      order.push("reset");
    }),
  };
}

/** A page life whose stored snapshot was sealed under a browser key that has since been lost. */
async function vaultWithLostKey(factory: IDBFactory) {
  const env = memoryVaultEnvironment(factory);
  const earlier = createLocalVault(env);
  await earlier.ready();
  earlier.set("brontavel.identity", '{"publicKey":"A"}');
  await earlier.flush();
  await withVaultDatabase(factory, (db) => db.delete(WRAP_ENTRY));
  return () => createLocalVault(env);
}

afterEach(() => cleanup());

describe("the encrypted store's notice", () => {
  it("shows a set-aside snapshot once, and neither a dismissal nor the next start brings it back", async () => {
    const nextPageLife = await vaultWithLostKey(new IDBFactory());
    const vault = nextPageLife();
    await vault.ready();
    const { rerender } = render(<SecurityNotices store={sessionStoreWith(null)} vault={vault} />);

    expect(await screen.findAllByText(SET_ASIDE_NOTICE)).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toContain(SET_ASIDE_NOTICE);
    fireEvent.click(screen.getByRole("button", { name: "Tamam" }));
    await waitFor(() => expect(screen.queryByText(SET_ASIDE_NOTICE)).toBeNull());
    rerender(<SecurityNotices store={sessionStoreWith(null)} vault={vault} />);
    expect(screen.queryByText(SET_ASIDE_NOTICE)).toBeNull();

    cleanup();
    const later = nextPageLife();
    await later.ready();
    render(<SecurityNotices store={sessionStoreWith(null)} vault={later} />);
    expect(document.querySelector(".security-notices")).toBeNull();
  });

  it.each([
    ["en", "set-aside", "Earlier secure data on this device could not be opened", "OK"],
    ["en", "locked", "The secure storage cannot be opened right now", "OK"],
    ["tr", "set-aside", "Bu cihazdaki önceki güvenli veriler açılamadı", "Tamam"],
  ] as const)("speaks the user's language (%s) for the %s notice", async (lang, notice, start, ok) => {
    const vault = vaultWith({ status: notice === "locked" ? "locked" : "open", notice, setAside: false });
    renderInLanguage(lang, <SecurityNotices store={sessionStoreWith(null)} vault={vault} />);
    expect((await screen.findByRole("status")).textContent).toContain(start);
    expect(screen.getByRole("region").getAttribute("aria-label")).toBe(text("security.notices", lang));
    expect(screen.getByRole("button", { name: ok })).toBeTruthy();
  });

  it("appears only over the signed-in screens, never over sign-in", async () => {
    const store = sessionStoreWith(IDENTITY_UNREADABLE_TEXT, null);
    render(<AppRoot store={store} />);
    await screen.findByText("AuthScreen");
    expect(screen.queryByText(IDENTITY_UNREADABLE_TEXT)).toBeNull();

    store.setState({ session: SESSION });
    await screen.findByText("Shell");
    expect((await screen.findByRole("alert")).textContent).toContain(IDENTITY_UNREADABLE_TEXT);
  });
});

describe("unusable device keys", () => {
  it.each([
    ["the keys go out", [undefined], KEYS_PUBLISHED_TEXT, false],
    ["the problem remains", [IDENTITY_UNREADABLE_TEXT], STILL_UNUSABLE_TEXT, true],
  ])("retries the key publication for the current session when %s", async (_case, outcomes, text, stays) => {
    const store = sessionStoreWith(IDENTITY_UNREADABLE_TEXT);
    const calls = recoveryCalls(outcomes);
    render(<SecurityNotices store={store} vault={QUIET_VAULT} calls={calls} />);

    fireEvent.click(await screen.findByRole("button", { name: "Tekrar dene" }));
    await screen.findByText(text);
    expect(calls.order).toEqual(["publish:device-1"]);
    expect(calls.resetIdentity).not.toHaveBeenCalled();
    expect(store.getState().keyProblem).toBe(stays ? IDENTITY_UNREADABLE_TEXT : null);
    expect(screen.queryByRole("alert") !== null).toBe(stays);
  });

  it("keeps the outcome of a retry away from a session that changed meanwhile", async () => {
    const store = sessionStoreWith(IDENTITY_UNREADABLE_TEXT);
    let finish!: (problem: string | undefined) => void;
    const calls: KeyRecoveryCalls = {
      publish: () => new Promise((resolve) => (finish = resolve)),
      resetIdentity: vi.fn(),
    };
    render(<SecurityNotices store={store} vault={QUIET_VAULT} calls={calls} />);
    fireEvent.click(await screen.findByRole("button", { name: "Tekrar dene" }));
    const otherDevice = { ...SESSION, device_id: "device-2" };
    store.setState({ session: otherDevice, keyProblem: "another device's problem" });
    finish(undefined);
    await waitFor(() => expect(screen.queryByText("Deneniyor…")).toBeNull());
    expect(store.getState().keyProblem).toBe("another device's problem");
  });

  it("makes a new identity only after the confirmation, then publishes", async () => {
    const store = sessionStoreWith(IDENTITY_UNREADABLE_TEXT);
    const calls = recoveryCalls();
    render(<SecurityNotices store={store} vault={QUIET_VAULT} calls={calls} />);
    const opener = await screen.findByRole("button", { name: "Yeni kimlik oluştur…" });

    fireEvent.click(opener);
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("anahtarının değiştiğini görür");
    expect(dialog.textContent).toContain("eski gizli sohbetler artık okunamaz");
    expect(document.activeElement?.textContent).toBe("Vazgeç");
    fireEvent.click(screen.getByRole("button", { name: "Vazgeç" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener));

    fireEvent.click(opener);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(calls.resetIdentity).not.toHaveBeenCalled();
    expect(calls.publish).not.toHaveBeenCalled();

    fireEvent.click(opener);
    fireEvent.click(screen.getByRole("button", { name: "Yeni kimlik oluştur" }));
    await screen.findByText(KEYS_PUBLISHED_TEXT);
    expect(calls.order).toEqual(["reset", "publish:device-1"]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(store.getState().keyProblem).toBeNull();
  });

  it("keeps the confirmation open with the reason when no new identity can be made", async () => {
    const calls = recoveryCalls();
    calls.resetIdentity = vi.fn(async () => {
      throw new Error(IDENTITY_LOCKED_TEXT);
    });
    render(
      <SecurityNotices
        store={sessionStoreWith(IDENTITY_UNREADABLE_TEXT)}
        vault={QUIET_VAULT}
        calls={calls}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Yeni kimlik oluştur…" }));
    fireEvent.click(screen.getByRole("button", { name: "Yeni kimlik oluştur" }));

    const dialog = screen.getByRole("alertdialog");
    await waitFor(() => expect(dialog.textContent).toContain(IDENTITY_LOCKED_TEXT));
    expect(calls.publish).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Vazgeç" })).not.toHaveProperty("disabled", true);
  });

  it("offers only a retry while the store is locked, beside the store's own notice", async () => {
    const vault = vaultWith({ status: "locked", notice: "locked", setAside: false });
    render(
      <SecurityNotices
        store={sessionStoreWith(IDENTITY_LOCKED_TEXT)}
        vault={vault}
        calls={recoveryCalls()}
      />,
    );
    expect((await screen.findByRole("alert")).textContent).toContain(IDENTITY_LOCKED_TEXT);
    expect(screen.getByRole("status").textContent).toContain(LOCKED_NOTICE);
    expect(screen.getByRole("button", { name: "Tekrar dene" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Yeni kimlik oluştur…" })).toBeNull();
  });
});
