import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { REGISTRY_KEY, TAB_SLOT_KEY } from "./slotNaming";
import { storageClass } from "./testing/memoryStorage";

function fakePage(physical: Record<string, string>, tabSlot?: string, search = "") {
  const Storage = storageClass();
  const localStorage = new Storage();
  const sessionStorage = new Storage();
  for (const [key, value] of Object.entries(physical)) localStorage.data.set(key, value);
  if (tabSlot !== undefined) sessionStorage.data.set(TAB_SLOT_KEY, tabSlot);
  const indexedDB = new IDBFactory();
  const page = Object.assign(new EventTarget(), {
    localStorage,
    sessionStorage,
    indexedDB,
    location: { search, reload: vi.fn() },
  });
  return {
    page,
    localStorage,
    sessionStorage,
    indexedDB,
    unconfinedDatabases: indexedDB.databases.bind(indexedDB),
  };
}

async function freshNamespace() {
  vi.resetModules();
  return import("./slotNamespace");
}

const registry = (active: number, ...slots: Array<{ slot: number; userId?: string }>) =>
  JSON.stringify({ active, slots: slots.map((entry) => ({ label: "", ...entry })) });
const twoSlots = registry(0, { slot: 0 }, { slot: 2, userId: "u-2" });

let namespace: Awaited<ReturnType<typeof freshNamespace>>;
beforeEach(async () => {
  namespace = await freshNamespace();
});

function install(fake: ReturnType<typeof fakePage>) {
  namespace.installSlotNamespace(fake.page as unknown as Window);
  return fake;
}

describe("the slot namespace", () => {
  it("leaves storage alone for a single slot 0", () => {
    const { localStorage } = install(fakePage({}));
    expect(namespace.currentSlot).toBe(0);
    expect(namespace.rawStorage).toBeDefined();
    localStorage.setItem("zelk.theme", "classic");
    expect(Object.fromEntries(localStorage.data)).toEqual({ "zelk.theme": "classic" });
  });

  it("prefixes the keys of slot 2, lists only its own keys and clears only them", () => {
    const { localStorage } = install(fakePage({ [REGISTRY_KEY]: twoSlots, "zelk.theme": "velmora" }, "2"));
    expect(namespace.currentSlot).toBe(2);
    localStorage.setItem("zelk.theme", "classic");
    expect(localStorage.data.get("@acct2/zelk.theme")).toBe("classic");
    expect(localStorage.data.get("zelk.theme")).toBe("velmora");
    expect(localStorage.getItem("zelk.theme")).toBe("classic");
    expect([localStorage.length, localStorage.key(0), localStorage.key(1)]).toEqual([1, "zelk.theme", null]);
    expect(localStorage.getItem(REGISTRY_KEY)).toBe(twoSlots);

    localStorage.clear();
    // The slot's holder mark is not the slot's data: a clear keeps it, so the page keeps its slot.
    expect([...localStorage.data.keys()].sort()).toEqual([
      "@acct2/zelk.slot.holder",
      REGISTRY_KEY,
      "zelk.theme",
    ]);
  });

  it("keeps slot 0's view free of other slots' keys and the global keys", () => {
    const { localStorage, sessionStorage } = install(
      fakePage({ [REGISTRY_KEY]: twoSlots, "zelk.x": "1", "@acct2/zelk.session": "{}" }, "0"),
    );
    expect(namespace.currentSlot).toBe(0);
    localStorage.setItem("zelk.theme", "classic");
    expect([localStorage.length, localStorage.key(0), localStorage.key(1)]).toEqual([
      2,
      "zelk.x",
      "zelk.theme",
    ]);
    expect([sessionStorage.length, sessionStorage.getItem(TAB_SLOT_KEY)]).toEqual([0, "0"]);
  });

  it.each([
    ["the tab's slot wins over the active slot", registry(0, { slot: 0 }, { slot: 2 }), "2", "", 2],
    ["a new tab opens the active slot", registry(2, { slot: 0 }, { slot: 2 }), undefined, "", 2],
    ["an unlisted tab slot falls back to the active slot", registry(2, { slot: 0 }, { slot: 2 }), "4", "", 2],
    ["a malformed tab slot counts as none", registry(2, { slot: 0 }, { slot: 2 }), "two", "", 2],
    ["acct_uid of a known user opens that user's slot", twoSlots, "0", "?acct_uid=u-2", 2],
    ["acct_uid of an unknown user changes nothing", twoSlots, "0", "?acct_uid=nobody", 0],
    ["a malformed acct_uid changes nothing", twoSlots, "0", "?acct_uid=%E0%A4%A", 0],
    ["a corrupted registry gives slot 0", "{broken", "2", "", 0],
  ])("%s", (_case, stored, tabSlot, search, expected) => {
    install(fakePage({ [REGISTRY_KEY]: stored }, tabSlot, search));
    expect(namespace.currentSlot).toBe(expected);
  });

  it("makes the slot chosen by acct_uid the tab's slot", () => {
    const { sessionStorage } = install(fakePage({ [REGISTRY_KEY]: twoSlots }, undefined, "?acct_uid=u-2"));
    expect(sessionStorage.data.get(TAB_SLOT_KEY)).toBe("2");
  });

  it("names databases of slot 2 with the slot's suffix and lists only its own", async () => {
    const fake = install(fakePage({ [REGISTRY_KEY]: twoSlots }, "2"));
    await new Promise((resolve) => {
      fake.indexedDB.open("zelk-vault").onsuccess = (event) => {
        ((event.target as IDBOpenDBRequest).result as IDBDatabase).close();
        resolve(undefined);
      };
    });
    expect((await fake.unconfinedDatabases()).map((info) => info.name)).toEqual(["zelk-vault@acct2"]);
    expect((await fake.indexedDB.databases()).map((info) => info.name)).toEqual(["zelk-vault"]);
  });

  it("delivers storage events of the slot's own keys only, with the slot-local key", () => {
    const { page } = install(fakePage({ [REGISTRY_KEY]: twoSlots }, "2"));
    const seen: (string | null)[] = [];
    const listener = (event: Event) => seen.push((event as StorageEvent).key);
    const handler = { handleEvent: (event: Event) => seen.push(`object:${(event as StorageEvent).key}`) };
    page.addEventListener("storage", listener);
    page.addEventListener("storage", handler);
    for (const key of ["@acct2/zelk.session", "zelk.session", "@acct3/zelk.session", REGISTRY_KEY, null]) {
      page.dispatchEvent(new StorageEvent("storage", { key }));
    }
    page.removeEventListener("storage", listener);
    page.removeEventListener("storage", handler);
    page.dispatchEvent(new StorageEvent("storage", { key: "@acct2/zelk.session" }));
    expect(seen).toEqual(["zelk.session", "object:zelk.session", null, "object:null"]);
  });

  it("runs without confinement when local storage throws", () => {
    const fake = fakePage({}, "2");
    Object.defineProperty(fake.page, "localStorage", {
      get() {
        throw new Error("denied");
      },
    });
    expect(() => install(fake)).not.toThrow();
    expect(namespace.currentSlot).toBe(0);
    expect(namespace.rawStorage).toBeUndefined();
  });
});

describe("a page whose slot is removed while it runs", () => {
  const removeSlotTwo = (data: Map<string, string>) => {
    for (const key of [...data.keys()]) if (key.startsWith("@acct2/")) data.delete(key);
    data.set(REGISTRY_KEY, registry(0, { slot: 0 }));
  };
  const handToNewAccount = (data: Map<string, string>) => {
    removeSlotTwo(data);
    data.set(REGISTRY_KEY, twoSlots);
    data.set("@acct2/zelk.slot.holder", "the next account");
  };

  it.each([
    ["removed", removeSlotTwo],
    ["removed and handed to a new account", handToNewAccount],
  ])("writes nothing once its slot was %s, and leaves at the storage event", async (_case, change) => {
    const fake = install(fakePage({ [REGISTRY_KEY]: twoSlots, "zelk.theme": "velmora" }, "2"));
    fake.localStorage.setItem("zelk.session", "old account");
    expect(fake.localStorage.data.get("@acct2/zelk.session")).toBe("old account");

    change(fake.localStorage.data);
    const after = new Map(fake.localStorage.data);
    fake.localStorage.setItem("zelk.session", "old account again");
    fake.localStorage.removeItem("zelk.theme");
    fake.localStorage.clear();
    expect(fake.localStorage.data).toEqual(after);
    expect(() => fake.indexedDB.open("zelk-vault")).toThrow(DOMException);
    expect(() => fake.indexedDB.deleteDatabase("zelk-vault")).toThrow(DOMException);

    fake.page.dispatchEvent(new StorageEvent("storage", { key: "@acct2/zelk.slot.holder" }));
    expect(fake.page.location.reload).toHaveBeenCalledTimes(1);
  });

  it("goes on removing keys when a full storage took no slot mark", () => {
    const fake = fakePage({ [REGISTRY_KEY]: twoSlots, "@acct2/zelk.favs": "[1]" }, "2");
    const setItem = Object.getPrototypeOf(fake.localStorage).setItem;
    Object.getPrototypeOf(fake.localStorage).setItem = function (this: unknown, key: string, value: string) {
      if (key.endsWith("zelk.slot.holder")) throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, key, value);
    };
    install(fake);
    fake.localStorage.removeItem("zelk.favs");
    expect(fake.localStorage.data.has("@acct2/zelk.favs")).toBe(false);
    expect(() => fake.indexedDB.open("zelk-vault")).not.toThrow();
  });

  it("keeps its slot through its own clear and through other slots' changes", () => {
    const fake = install(
      fakePage({ [REGISTRY_KEY]: registry(0, { slot: 0 }, { slot: 2 }, { slot: 3 }) }, "2"),
    );
    fake.localStorage.clear();
    for (const key of [...fake.localStorage.data.keys()]) {
      if (key.startsWith("@acct3/")) fake.localStorage.data.delete(key);
    }
    fake.page.dispatchEvent(new StorageEvent("storage", { key: REGISTRY_KEY }));
    fake.localStorage.setItem("zelk.session", "still mine");
    expect(fake.localStorage.data.get("@acct2/zelk.session")).toBe("still mine");
    expect(fake.page.location.reload).not.toHaveBeenCalled();
  });
});

describe("registry operations over the physical storage", () => {
  const session = (token: string | undefined, userId: string) =>
    JSON.stringify({ access_token: token, refresh_token: "r", device_id: "d", user: { id: userId } });

  it("lists the signed-in sessions of the other slots only", async () => {
    install(
      fakePage(
        {
          [REGISTRY_KEY]: JSON.stringify({
            active: 0,
            slots: [0, 2, 3, 4].map((slot) => ({ slot, label: `slot ${slot}` })),
          }),
          "zelk.session": session("own", "u-0"),
          "@acct2/zelk.session": session("tok-2", "u-2"),
          "@acct3/zelk.session": session(undefined, "u-3"),
          "@acct4/zelk.session": "{garbage",
        },
        "0",
      ),
    );
    const { listOtherSessions } = await import("./accounts");
    expect(listOtherSessions()).toEqual([{ slot: 2, label: "slot 2", token: "tok-2", userId: "u-2" }]);
  });

  it("labels the open slot, finds slots by user and counts unread messages of others", async () => {
    const { localStorage } = install(
      fakePage({ [REGISTRY_KEY]: registry(0, { slot: 0 }, { slot: 2, userId: "u-2" }) }, "2"),
    );
    const { bumpSlotUnread, findSlotByUser, readRegistry, setSlotLabel } = await import("./accounts");
    bumpSlotUnread(2, 4);
    setSlotLabel("Ada (@ada)", " u-ada ");
    bumpSlotUnread(0, 3);
    bumpSlotUnread(0, 2);
    bumpSlotUnread(7, 1);
    expect(readRegistry().slots).toEqual([
      { slot: 0, label: "", unread: 5 },
      { slot: 2, label: "Ada (@ada)", userId: "u-ada" },
    ]);
    expect(JSON.parse(localStorage.data.get(REGISTRY_KEY) ?? "").slots[1].userId).toBe("u-ada");
    expect([findSlotByUser("u-ada"), findSlotByUser(""), findSlotByUser("u-2")]).toEqual([
      2,
      undefined,
      undefined,
    ]);
    bumpSlotUnread(0, 0, "set");
    expect(readRegistry().slots[0]).toEqual({ slot: 0, label: "" });
  });
});
