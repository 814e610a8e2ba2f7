import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { createEncryptedCache } from "./encryptedCache";
import { createLocalVault, SET_ASIDE_KEPT } from "./localVault";
import { memoryVaultEnvironment } from "./memoryVaultEnvironment";
import { SET_ASIDE_PREFIX, SNAPSHOT_ENTRY, WRAP_ENTRY, withVaultDatabase } from "./vaultDatabase";
import type { VaultEnvironment } from "./vaultEnvironment";

const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const secretOf = (length: number, fill = 7) => base64(new Uint8Array(length).fill(fill));

/** One device: a database and a plain storage that outlive each page life. */
function device() {
  const factory = new IDBFactory();
  const env = memoryVaultEnvironment(factory);
  let writes = 0;
  const pageLife = (overrides: Partial<VaultEnvironment> = {}) =>
    createLocalVault({ ...env, onSnapshotWritten: () => writes++, ...overrides });
  const inHost = (secret: string | Error) =>
    pageLife({ hostSecret: async () => (secret instanceof Error ? Promise.reject(secret) : secret) });
  const entry = (key: string) => withVaultDatabase(factory, (db) => db.get(key));
  const asideKeys = () => withVaultDatabase(factory, (db) => db.keysWithPrefix(SET_ASIDE_PREFIX));
  return { factory, env, plain: env.plain, pageLife, inHost, entry, asideKeys, writes: () => writes };
}

const HOST_SECRET = secretOf(32);
const OTHER_HOST_SECRET = secretOf(32, 9);

describe("loading the encrypted store", () => {
  it("moves vaulted and legacy keys out of plain storage on first start and reads them back", async () => {
    const d = device();
    d.plain.setItem("brontavel.identity", '{"publicKey":"A"}');
    d.plain.setItem("brontavel.ratchet.s1", "r1");
    d.plain.setItem("brontavel.history.v1.u|c", '{"v":1,"entries":[]}');
    d.plain.setItem("zelk.theme", "dark");
    const first = d.pageLife();
    await first.ready();
    expect(first.state.getState().status).toBe("open");
    expect(d.plain.getItem("brontavel.identity")).toBeNull();
    expect(d.plain.getItem("brontavel.ratchet.s1")).toBeNull();
    expect(d.plain.getItem("brontavel.history.v1.u|c")).toBeNull();
    expect(d.plain.getItem("zelk.theme")).toBe("dark");

    const second = d.pageLife();
    await second.ready();
    expect(second.get("brontavel.identity")).toBe('{"publicKey":"A"}');
    expect(second.get("brontavel.ratchet.s1")).toBe("r1");
    expect(second.get("zelk.history.v1.u|c")).toBe('{"v":1,"entries":[]}');
    expect(second.get("brontavel.history.v1.u|c")).toBeUndefined();
  });

  it("re-wraps a browser-key snapshot onto the host key, deletes wrap, then opens with the host key alone", async () => {
    const d = device();
    const browser = d.pageLife();
    await browser.ready();
    browser.set("brontavel.signing", "S");
    await browser.flush();
    expect(await d.entry(WRAP_ENTRY)).toBeDefined();

    const desktop = d.inHost(HOST_SECRET);
    await desktop.ready();
    expect(desktop.get("brontavel.signing")).toBe("S");
    expect(await d.entry(WRAP_ENTRY)).toBeUndefined();

    const nextDesktop = d.inHost(HOST_SECRET);
    await nextDesktop.ready();
    expect(nextDesktop.get("brontavel.signing")).toBe("S");
  });

  it.each([
    ["31 bytes", secretOf(31)],
    ["33 bytes", secretOf(33)],
    ["text that is not base64", "not base64!"],
    ["a rejected call", new Error("anahtarlık kaydı bozuk")],
  ])("treats a host secret of %s as absent and uses the browser key", async (_name, secret) => {
    const d = device();
    const first = d.inHost(secret);
    await first.ready();
    first.set("brontavel.prekeys", "P");
    await first.flush();
    expect(await d.entry(WRAP_ENTRY)).toBeDefined();
    const second = d.pageLife();
    await second.ready();
    expect(second.get("brontavel.prekeys")).toBe("P");
  });

  it("asks the host for its secret once per page life", async () => {
    const d = device();
    let calls = 0;
    const vault = d.pageLife({
      hostSecret: async () => {
        calls++;
        return HOST_SECRET;
      },
    });
    await vault.ready();
    vault.set("brontavel.identity", "I");
    await vault.flush();
    vault.set("brontavel.identity", "J");
    await vault.flush();
    expect(calls).toBe(1);
  });

  it("sets aside a snapshot no key opens, tells the user once, and restores it when the right key returns", async () => {
    const d = device();
    const original = d.inHost(HOST_SECRET);
    await original.ready();
    original.set("brontavel.identity", "old identity");
    await original.flush();
    const sealedBefore = (await d.entry(SNAPSHOT_ENTRY)) as Uint8Array;

    // The desktop's secret store was reset: a different secret this time.
    const reset = d.inHost(OTHER_HOST_SECRET);
    await reset.ready();
    expect(reset.state.getState()).toEqual({ status: "open", notice: "set-aside", setAside: true });
    expect(reset.get("brontavel.identity")).toBeUndefined();
    const aside = await d.asideKeys();
    expect(aside).toHaveLength(1);
    expect(await d.entry(aside[0] as string)).toEqual(sealedBefore);
    reset.set("brontavel.identity", "new identity");
    await reset.flush();
    reset.dismissNotice();
    expect(reset.state.getState().notice).toBeUndefined();

    const again = d.inHost(OTHER_HOST_SECRET);
    await again.ready();
    expect(again.state.getState().notice).toBeUndefined();
    expect(again.get("brontavel.identity")).toBe("new identity");

    // The original secret is back: the set-aside snapshot becomes the live one.
    const recovered = d.inHost(HOST_SECRET);
    await recovered.ready();
    expect(recovered.get("brontavel.identity")).toBe("old identity");
  });

  it("asks for a fresh start until keys replace the set-aside data, and keeps only the newest copies", async () => {
    const d = device();
    // Every start under yet another desktop secret finds a snapshot it cannot open.
    for (let fill = 10; fill < 15; fill++) {
      const life = d.inHost(secretOf(32, fill));
      await life.ready();
      expect(life.state.getState().setAside).toBe(fill > 10);
      life.set("brontavel.ratchet.s", `written under key ${fill}`);
      await life.flush();
    }
    expect(await d.asideKeys()).toHaveLength(SET_ASIDE_KEPT);

    // A reload under the same secret still has no keys of its own: the question stays open.
    const again = d.inHost(secretOf(32, 15));
    await again.ready();
    expect(again.state.getState()).toMatchObject({ status: "open", setAside: true });
    const reloaded = d.inHost(secretOf(32, 15));
    await reloaded.ready();
    expect(reloaded.state.getState()).toMatchObject({ notice: undefined, setAside: true });

    reloaded.startOver();
    expect(reloaded.state.getState().setAside).toBe(false);
    reloaded.set("brontavel.identity", "new identity");
    await reloaded.flush();
    // The other tab of the slot takes the new keys, and with them the answer.
    await again.flush();
    expect(again.get("brontavel.identity")).toBe("new identity");
    expect(again.state.getState().setAside).toBe(false);
    const afterStartOver = d.inHost(secretOf(32, 15));
    await afterStartOver.ready();
    expect(afterStartOver.state.getState().setAside).toBe(false);
    expect(await d.asideKeys()).toHaveLength(SET_ASIDE_KEPT);
  });

  it("stays locked inside the host without its key: no new browser key, the snapshot untouched", async () => {
    const d = device();
    const original = d.inHost(HOST_SECRET);
    await original.ready();
    original.set("brontavel.identity", "kept");
    await original.flush();
    const sealedBefore = await d.entry(SNAPSHOT_ENTRY);

    const withoutKey = d.inHost(new Error("The name org.freedesktop.secrets was not provided"));
    await withoutKey.ready();
    expect(withoutKey.state.getState()).toEqual({ status: "locked", notice: "locked", setAside: false });
    withoutKey.set("brontavel.identity", "replacement");
    await withoutKey.flush();
    expect(await d.entry(SNAPSHOT_ENTRY)).toEqual(sealedBefore);
    expect(await d.entry(WRAP_ENTRY)).toBeUndefined();
    expect(await d.asideKeys()).toEqual([]);
    expect(d.plain.getItem("brontavel.identity")).toBeNull();

    const keyBack = d.inHost(HOST_SECRET);
    await keyBack.ready();
    expect(keyBack.get("brontavel.identity")).toBe("kept");
  });

  it("never replaces the snapshot with a partial map when writes come before the load finishes", async () => {
    const d = device();
    const first = d.pageLife();
    await first.ready();
    first.set("brontavel.ratchet.a", "A");
    first.set("brontavel.ratchet.b", "B");
    await first.flush();

    const early = d.pageLife();
    early.set("brontavel.ratchet.c", "C");
    early.remove("brontavel.ratchet.b");
    await early.flush();
    expect(early.get("brontavel.ratchet.a")).toBe("A");

    const later = d.pageLife();
    await later.ready();
    expect(later.snapshot()).toMatchObject({ "brontavel.ratchet.a": "A", "brontavel.ratchet.c": "C" });
    expect(later.get("brontavel.ratchet.b")).toBeUndefined();
  });
});

describe("writing the encrypted store", () => {
  it("coalesces ten writes within 100 ms into one snapshot write", async () => {
    const d = device();
    const vault = d.pageLife();
    await vault.ready();
    const before = d.writes();
    for (let i = 0; i < 10; i++) {
      vault.set(`brontavel.ratchet.${i}`, `state ${i}`);
      await new Promise((resume) => setTimeout(resume, 10));
    }
    await new Promise((resume) => setTimeout(resume, 400));
    expect(d.writes() - before).toBe(1);
  });

  it("keeps vaulted keys out of plain storage at once and other keys in it", async () => {
    const d = device();
    const vault = d.pageLife();
    await vault.ready();
    vault.set("zelk.sched.c1", "scheduled");
    vault.set("zelk.session", "session");
    expect(d.plain.getItem("zelk.sched.c1")).toBeNull();
    expect(d.plain.getItem("zelk.session")).toBe("session");
    await vault.flush();
    const reloaded = d.pageLife();
    await reloaded.ready();
    expect(reloaded.get("zelk.sched.c1")).toBe("scheduled");
  });

  it("adopts a vaulted key found in plain storage and drops the clear copy once stored", async () => {
    const d = device();
    const vault = d.pageLife();
    await vault.ready();
    d.plain.setItem("brontavel.ratchet.late", "late");
    expect(vault.get("brontavel.ratchet.late")).toBe("late");
    await vault.flush();
    expect(d.plain.getItem("brontavel.ratchet.late")).toBeNull();
    const reloaded = d.pageLife();
    await reloaded.ready();
    expect(reloaded.get("brontavel.ratchet.late")).toBe("late");
  });

  it("removes by prefix from memory, plain storage and the next snapshot", async () => {
    const d = device();
    const vault = d.pageLife();
    await vault.ready();
    vault.set("brontavel.identity", "I");
    vault.set("brontavel.ratchet.x", "X");
    vault.set("zelk.favs", "[]");
    vault.removePrefix("brontavel.");
    expect(vault.get("brontavel.identity")).toBeUndefined();
    await vault.flush();
    const reloaded = d.pageLife();
    await reloaded.ready();
    expect(reloaded.get("brontavel.identity")).toBeUndefined();
    expect(reloaded.get("brontavel.ratchet.x")).toBeUndefined();
    expect(reloaded.get("zelk.favs")).toBe("[]");
  });

  it("replaces the key material on restore and merges legacy history", async () => {
    const d = device();
    const vault = d.pageLife();
    await vault.ready();
    vault.set("brontavel.identity", "old");
    vault.set("brontavel.ratchet.gone", "old session");
    vault.set("zelk.sched.keep", "scheduled");
    vault.replaceAll({
      "brontavel.identity": "restored",
      "brontavel.history.v1.u|c": '{"v":1,"entries":[]}',
    });
    expect(vault.get("brontavel.identity")).toBe("restored");
    expect(vault.get("brontavel.ratchet.gone")).toBeUndefined();
    expect(vault.get("zelk.sched.keep")).toBe("scheduled");
    expect(vault.get("zelk.history.v1.u|c")).toBe('{"v":1,"entries":[]}');
  });

  it("holds no vaulted value in clear at rest", async () => {
    const d = device();
    const vault = d.pageLife();
    await vault.ready();
    vault.set("brontavel.identity", "SECRET-IDENTITY-MARKER");
    await vault.flush();
    const stored = (await d.entry(SNAPSHOT_ENTRY)) as Uint8Array;
    expect(new TextDecoder().decode(stored)).not.toContain("SECRET-IDENTITY-MARKER");
    expect(
      JSON.stringify(
        Object.fromEntries(Array.from({ length: d.plain.length }, (_, i) => [i, d.plain.key(i)])),
      ),
    ).not.toContain("brontavel.identity");
  });
});

describe("tabs of one slot writing the same store", () => {
  const RATCHET = "brontavel.ratchet.peer.device";

  it("keeps a newer chain step of one tab when a tab loaded earlier writes its own change", async () => {
    const d = device();
    const earlier = d.pageLife();
    await earlier.ready();
    const later = d.pageLife();
    await later.ready();
    later.set(RATCHET, "chain step 1");
    await later.flush();
    later.set(RATCHET, "chain step 2");
    await later.flush();
    earlier.set("zelk.history.v1.u|c", "history of the earlier tab");
    await earlier.flush();

    const reloaded = d.pageLife();
    await reloaded.ready();
    expect(reloaded.get(RATCHET)).toBe("chain step 2");
    expect(reloaded.get("zelk.history.v1.u|c")).toBe("history of the earlier tab");
    // The earlier tab itself now reads the other tab's step, not the one it loaded.
    expect(earlier.get(RATCHET)).toBe("chain step 2");
  });

  const ra = "brontavel.ratchet.a";
  const rb = "brontavel.ratchet.b";
  it.each<[string, Change, Change, Record<string, string | undefined>]>([
    ["sets in both tabs", ["set", ra, "A2"], ["set", rb, "B2"], { a: "A2", b: "B2" }],
    ["a removal in one tab", ["remove", ra], ["set", rb, "B2"], { a: undefined, b: "B2" }],
    ["a prefix removal in one tab", ["removePrefix", rb], ["set", ra, "A2"], { a: "A2", b: undefined }],
    [
      "the same key in both, the last write winning",
      ["set", ra, "from a"],
      ["set", ra, "from b"],
      { a: "from b", b: "B" },
    ],
  ])("merges %s when both write at the same moment", async (_case, changeOfA, changeOfB, expected) => {
    const d = device();
    const seed = d.pageLife();
    await seed.ready();
    seed.set("brontavel.ratchet.a", "A");
    seed.set("brontavel.ratchet.b", "B");
    await seed.flush();
    const [a, b] = [d.pageLife(), d.pageLife()];
    await Promise.all([a.ready(), b.ready()]);
    apply(a, changeOfA);
    apply(b, changeOfB);
    await Promise.all([a.flush(), b.flush()]);

    const reloaded = d.pageLife();
    await reloaded.ready();
    expect({ a: reloaded.get("brontavel.ratchet.a"), b: reloaded.get("brontavel.ratchet.b") }).toEqual(
      expected,
    );
  });
});

type Tab = ReturnType<ReturnType<typeof device>["pageLife"]>;
type Change = ["set", string, string] | ["remove", string] | ["removePrefix", string];

function apply(tab: Tab, [kind, key, text]: Change): void {
  if (kind === "set") tab.set(key, text as string);
  else tab[kind](key);
}

describe("the encrypted cache", () => {
  it("stores texts encrypted, reads them back in a later page life and removes by prefix", async () => {
    const d = device();
    const cacheFor = (vault: ReturnType<typeof d.pageLife>) =>
      createEncryptedCache(d.env, {
        ready: vault.ready,
        hostKey: vault.hostKey,
        mayCreateKey: () => vault.state.getState().status === "open",
      });
    const cache = cacheFor(d.pageLife());
    await cache.put("zelk.cache.v1.u.chats", "[1,2]");
    await cache.put("zelk.cache.v1.u.msgs.c", "[3]");
    await cache.put("zelk.cache.v1.w.chats", "[4]");
    const raw = (await d.entry("cache:zelk.cache.v1.u.chats")) as Uint8Array;
    expect(raw.length).toBe(12 + 5 + 16);

    const later = cacheFor(d.pageLife());
    expect(await later.get("zelk.cache.v1.u.chats")).toBe("[1,2]");
    expect(await later.get("zelk.cache.v1.missing")).toBeUndefined();
    await later.removePrefix("zelk.cache.v1.u.");
    expect(await later.get("zelk.cache.v1.u.msgs.c")).toBeUndefined();
    expect(await later.get("zelk.cache.v1.w.chats")).toBe("[4]");

    // Under another key the entry cannot be opened and reads as absent.
    const otherKey = createEncryptedCache(d.env, {
      ready: async () => undefined,
      hostKey: async () =>
        crypto.subtle.importKey("raw", new Uint8Array(32).fill(1), "AES-GCM", false, ["encrypt", "decrypt"]),
      mayCreateKey: () => false,
    });
    await withVaultDatabase(d.factory, (db) => db.delete(WRAP_ENTRY));
    expect(await otherKey.get("zelk.cache.v1.w.chats")).toBeUndefined();
  });
});
