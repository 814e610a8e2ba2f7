import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { storageClass } from "./testing/memoryStorage";

const script = readFileSync(join(import.meta.dirname, "../../public/lang-boot.js"), "utf8");

/** Local and session storage of one page: one class, as the slot namespace patches its prototype. */
function pageStorages(local: Record<string, string>, session: Record<string, string>) {
  const Area = storageClass();
  return {
    localStorage: new Area(local) as unknown as Storage,
    sessionStorage: new Area(session) as unknown as Storage,
  };
}

function page(physical: Record<string, string>, tabSlot: string | undefined, search: string) {
  const session: Record<string, string> = tabSlot === undefined ? {} : { "zelk.accounts.tab": tabSlot };
  return Object.assign(new EventTarget(), { ...pageStorages(physical, session), location: { search } });
}

/** The `lang` the script gives the root element before anything else runs. */
function firstPaintLanguage(physical: Record<string, string>, tabSlot: string | undefined, search: string) {
  const root = { lang: "", dir: "" };
  new Function("window", "navigator", "document", script)(
    page(physical, tabSlot, search),
    { language: "tr-TR" },
    { documentElement: root },
  );
  return root;
}

/** The language the client reads once its storage is confined to the tab's slot. */
async function confinedLanguage(
  physical: Record<string, string>,
  tabSlot: string | undefined,
  search: string,
) {
  vi.resetModules();
  const namespace = await import("./slotNamespace");
  const win = page(physical, tabSlot, search);
  namespace.installSlotNamespace(win as unknown as Window);
  return win.localStorage.getItem("zelk.lang");
}

const registry = (active: number, ...slots: Array<{ slot: number; userId?: string }>) =>
  JSON.stringify({ active, slots: slots.map((entry) => ({ label: "", ...entry })) });

const languages = { "zelk.lang": "de", "@acct1/zelk.lang": "ar", "@acct3/zelk.lang": "en" };
const threeSlots = registry(3, { slot: 0 }, { slot: 1, userId: "u-1" }, { slot: 3 });

beforeEach(() => {
  vi.resetModules();
});

describe("the language of the first paint", () => {
  it.each([
    ["a single slot", { ...languages, "zelk.accounts.v1": registry(0, { slot: 0 }) }, undefined, "", "de"],
    ["the tab's own slot", { ...languages, "zelk.accounts.v1": threeSlots }, "1", "", "ar"],
    [
      "the registry's active slot in a new tab",
      { ...languages, "zelk.accounts.v1": threeSlots },
      undefined,
      "",
      "en",
    ],
    [
      "a notification's account",
      { ...languages, "zelk.accounts.v1": threeSlots },
      "3",
      "?acct_uid=u-1",
      "ar",
    ],
    [
      "an unknown account in the address",
      { ...languages, "zelk.accounts.v1": threeSlots },
      "0",
      "?acct_uid=x",
      "de",
    ],
    [
      "an account the address names by a text no slot holds",
      { ...languages, "zelk.accounts.v1": threeSlots },
      "1",
      "?acct_uid=undefined",
      "ar",
    ],
    ["a tab slot that was removed", { ...languages, "zelk.accounts.v1": threeSlots }, "2", "", "en"],
    [
      "a slot without a choice of its own",
      { "zelk.lang": "ar", "zelk.accounts.v1": threeSlots },
      "1",
      "",
      "tr",
    ],
  ])("is that of %s, as the confined client reads it", async (_case, physical, tabSlot, search, expected) => {
    const painted = firstPaintLanguage(physical, tabSlot, search);
    expect(painted.lang).toBe(expected);
    expect(painted.dir).toBe(expected === "ar" ? "rtl" : "");
    expect((await confinedLanguage(physical, tabSlot, search)) ?? "tr").toBe(expected);
  });
});
