import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { publishedIdentities, testSession } from "./authHelpers";
import { HARNESS_PATH } from "./harness/buildHarness";
import { harnessBrowser } from "./harness/harnessBrowser";

const REGISTRY_KEY = "zelk.accounts.v1";
const TAB_SLOT_KEY = "zelk.accounts.tab";

const harness = harnessBrowser({
  afterPagesClosed: async () => {
    const raw = await rawPage();
    await raw.evaluate(async () => {
      localStorage.clear();
      for (const info of await indexedDB.databases()) if (info.name) indexedDB.deleteDatabase(info.name);
    });
  },
});

/** A page of the same origin that runs no client code: it sees the physical storage. */
async function rawPage(): Promise<Page> {
  const page = await harness.newPage();
  await page.goto(`${harness.origin}/healthz`);
  return page;
}

async function seedRegistry(registry: unknown, extra: Record<string, string> = {}) {
  const raw = await rawPage();
  await raw.evaluate(
    ([key, value, entries]) => {
      localStorage.setItem(key, value);
      for (const [name, text] of Object.entries(entries)) localStorage.setItem(name, text);
    },
    [REGISTRY_KEY, JSON.stringify(registry), extra] as const,
  );
  return raw;
}

/** A tab whose slot is `slot` (as if it had switched there) at the given address. */
async function tabInSlot(slot: number | undefined, path = "/web/"): Promise<Page> {
  const page = await harness.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (slot !== undefined) {
    await page.addInitScript(
      ([key, value]) => {
        if (sessionStorage.getItem(key) === null) sessionStorage.setItem(key, value);
      },
      [TAB_SLOT_KEY, String(slot)] as const,
    );
  }
  await page.goto(`${harness.origin}${path}`);
  await page.waitForSelector("#root *");
  expect(errors).toEqual([]);
  return page;
}

const rawEntries = (page: Page) =>
  page.evaluate(() =>
    Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)])),
  );

const twoSlots = {
  active: 0,
  slots: [
    { slot: 0, label: "" },
    { slot: 2, label: "" },
  ],
};

describe("account slots in the browser", () => {
  it("keeps the same logical key apart for two tabs in different slots", async () => {
    const raw = await seedRegistry(twoSlots);
    const first = await tabInSlot(0);
    const second = await tabInSlot(2);
    await first.evaluate(() => localStorage.setItem("zelk.favs", '["zero"]'));
    await second.evaluate(() => localStorage.setItem("zelk.favs", '["two"]'));

    expect(await first.evaluate(() => localStorage.getItem("zelk.favs"))).toBe('["zero"]');
    expect(await second.evaluate(() => localStorage.getItem("zelk.favs"))).toBe('["two"]');
    // The client itself keeps the theme in the slot as well.
    const listed = await second.evaluate(() =>
      Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)),
    );
    expect(listed.sort()).toEqual(["zelk.favs", "zelk.theme"]);
    expect(await rawEntries(raw)).toMatchObject({ "zelk.favs": '["zero"]', "@acct2/zelk.favs": '["two"]' });
  });

  it('stores the database "zelk-vault" of slot 2 as "zelk-vault@acct2"', async () => {
    const raw = await seedRegistry(twoSlots);
    const tab = await tabInSlot(2);
    const seenByTab = await tab.evaluate(async () => {
      await new Promise<void>((resolve, reject) => {
        const request = indexedDB.open("zelk-vault", 1);
        request.onsuccess = () => {
          request.result.close();
          resolve();
        };
        request.onerror = () => reject(request.error);
      });
      return (await indexedDB.databases()).map((info) => info.name);
    });
    expect(seenByTab).toEqual(["zelk-vault"]);
    const physical = await raw.evaluate(async () => (await indexedDB.databases()).map((info) => info.name));
    expect(physical).toContain("zelk-vault@acct2");
    expect(physical).not.toContain("zelk-vault");
  });

  it("delivers storage events only to tabs of the writing tab's slot", async () => {
    await seedRegistry(twoSlots);
    const slotZero = await tabInSlot(0);
    const slotTwo = await tabInSlot(2);
    const writer = await tabInSlot(2);
    for (const page of [slotZero, slotTwo]) {
      await page.evaluate(() => {
        const seen: (string | null)[] = [];
        Object.assign(window, { seenKeys: seen });
        window.addEventListener("storage", (event) => seen.push(event.key));
      });
    }
    await writer.evaluate(() => localStorage.setItem("zelk.ping", "1"));
    await expect
      .poll(() => slotTwo.evaluate(() => (window as unknown as { seenKeys: string[] }).seenKeys))
      .toEqual(["zelk.ping"]);
    await slotZero.evaluate(() => localStorage.setItem("zelk.pong", "1"));
    await slotZero.waitForTimeout(300);
    expect(await slotZero.evaluate(() => (window as unknown as { seenKeys: string[] }).seenKeys)).toEqual([]);
    expect(await slotTwo.evaluate(() => (window as unknown as { seenKeys: string[] }).seenKeys)).toEqual([
      "zelk.ping",
    ]);
  });

  it("refuses a sixth account and adds the lowest free slot otherwise", async () => {
    const full = { active: 0, slots: [0, 1, 2, 3, 4].map((slot) => ({ slot, label: "" })) };
    const raw = await seedRegistry(full);
    const tab = await tabInSlot(0, HARNESS_PATH);
    expect(await tab.evaluate(() => (window as never as Harness).harness.addAccount())).toBe(false);
    expect(JSON.parse((await rawEntries(raw))[REGISTRY_KEY] as string)).toEqual(full);

    await seedRegistry({ active: 0, slots: [0, 1, 3].map((slot) => ({ slot, label: "" })) });
    await tab.reload();
    const reloaded = tab.waitForEvent("load");
    expect(await tab.evaluate(() => (window as never as Harness).harness.addAccount())).toBe(true);
    await reloaded;
    expect(await tab.evaluate(() => (window as never as Harness).harness.currentSlot)).toBe(2);
    const registry = JSON.parse((await rawEntries(raw))[REGISTRY_KEY] as string);
    expect(registry.active).toBe(2);
    expect(registry.slots.map((entry: { slot: number }) => entry.slot)).toEqual([0, 1, 3, 2]);
  });

  it("hands a free slot number to a new account only after clearing what an earlier account left there", async () => {
    const raw = await seedRegistry(
      { active: 0, slots: [0].map((slot) => ({ slot, label: "" })) },
      { "@acct1/zelk.session": '{"access_token":"left behind"}', "zelk.theme": "velmora" },
    );
    await raw.evaluate(
      () =>
        new Promise((resolve) => {
          const request = indexedDB.open("zelk-vault@acct1");
          request.onsuccess = () => resolve(request.result.close());
        }),
    );
    const tab = await tabInSlot(0, HARNESS_PATH);
    const switched = tab.waitForEvent("load");
    expect(await tab.evaluate(() => (window as never as Harness).harness.addAccount())).toBe(true);
    await switched;
    expect(await tab.evaluate(() => (window as never as Harness).harness.currentSlot)).toBe(1);
    expect(await tab.evaluate(() => localStorage.getItem("zelk.session"))).toBeNull();
    const physical = await raw.evaluate(async () => (await indexedDB.databases()).map((info) => info.name));
    expect(physical).not.toContain("zelk-vault@acct1");
  });

  it("removes another slot's keys and databases, and the slot itself", async () => {
    const raw = await seedRegistry(
      { active: 0, slots: [0, 3].map((slot) => ({ slot, label: "" })) },
      { "@acct3/zelk.session": "{}", "@acct3/zelk.theme": "classic", "zelk.theme": "velmora" },
    );
    const other = await tabInSlot(3, HARNESS_PATH);
    await other.evaluate(
      () =>
        new Promise((resolve) => {
          const request = indexedDB.open("zelk-vault");
          request.onsuccess = () => resolve(request.result.close());
        }),
    );
    const tab = await tabInSlot(0, HARNESS_PATH);
    await tab.evaluate(() => (window as never as Harness).harness.removeAccount(3));
    const entries = await rawEntries(raw);
    expect(Object.keys(entries).sort()).toEqual([REGISTRY_KEY, "zelk.theme"]);
    expect(JSON.parse(entries[REGISTRY_KEY] as string).slots).toEqual([{ slot: 0, label: "" }]);
    const physical = await raw.evaluate(async () => (await indexedDB.databases()).map((info) => info.name));
    expect(physical).not.toContain("zelk-vault@acct3");
  });
});

describe("a removed account's slot handed to a new account", () => {
  /** Waits until the service hands out one identity key for the user's device, and answers it. */
  async function publishedIdentityOf(userId: string, askingToken: string): Promise<string> {
    await expect.poll(() => publishedIdentities(userId, askingToken), { timeout: 20_000 }).toHaveLength(1);
    return ((await publishedIdentities(userId, askingToken))[0] as string[])[1] as string;
  }

  it("stops the removed slot's open tab at once and publishes none of its keys for the next account", async () => {
    const stamp = Date.now();
    const [removed, next, observer] = await Promise.all([
      testSession(`e2e-slot-removed-${stamp}`),
      testSession(`e2e-slot-next-${stamp}`),
      testSession(`e2e-slot-observer-${stamp}`),
    ]);
    const raw = await seedRegistry(
      { active: 0, slots: [0, 1].map((slot) => ({ slot, label: "" })) },
      { "@acct1/zelk.session": JSON.stringify(removed), "@acct1/zelk.lang": "en" },
    );
    const removedTab = await tabInSlot(1);
    const removedKey = await publishedIdentityOf(removed.user.id, observer.access_token);

    const settings = await tabInSlot(0, HARNESS_PATH);
    const leaving = removedTab.waitForEvent("load");
    await settings.evaluate(() => (window as never as Harness).harness.removeAccount(1));
    await leaving;
    // Reloaded into a listed slot, the tab shows no account of the removed slot.
    await removedTab.locator(".auth").waitFor();
    expect(Object.keys(await rawEntries(raw)).filter((key) => key.startsWith("@acct1/"))).toEqual([]);

    const switched = settings.waitForEvent("load");
    expect(await settings.evaluate(() => (window as never as Harness).harness.addAccount())).toBe(true);
    await switched;
    expect(await settings.evaluate(() => (window as never as Harness).harness.currentSlot)).toBe(1);
    await raw.evaluate(
      (session) => localStorage.setItem("@acct1/zelk.session", session),
      JSON.stringify(next),
    );
    const nextTab = await tabInSlot(1);
    const nextKey = await publishedIdentityOf(next.user.id, observer.access_token);
    expect(nextKey).not.toBe(removedKey);
    expect(await nextTab.evaluate(() => localStorage.getItem("zelk.session"))).toContain(next.user.id);
  });
});

interface Harness {
  harness: {
    currentSlot: number;
    addAccount(): boolean;
    removeAccount(slot: number): Promise<void>;
    qrDataUrl(text: string): Promise<string>;
  };
}
