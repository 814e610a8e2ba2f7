import { describe, expect, it, vi } from "vitest";
import { createLanguagePacks, packsUrl } from "./languagePacks";
import type { DictionarySet } from "./translate";

const builtIn: DictionarySet = { base: { en: { k: "en" }, tr: { k: "tr" } }, overlay: {} };
const goodPacks = { en: { k: "en2" }, tr: { k: "tr2" }, de: { k: "de" } };
const reply = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

describe("language packs", () => {
  it("fetches once, shares the request in flight, and merges every language", async () => {
    const fetchPacks = vi.fn(async () => reply(goodPacks));
    const packs = createLanguagePacks(builtIn, fetchPacks);
    const [a, b] = await Promise.all([packs.load(), packs.load()]);
    await packs.load();
    expect(fetchPacks).toHaveBeenCalledTimes(1);
    expect(a).toBe(b);
    expect(packs.current().base).toEqual(goodPacks);
  });

  it.each([
    ["a failed status", reply(goodPacks, 500)],
    ["a reply without Turkish", reply({ en: { k: "x" }, de: { k: "y" }, fr: { k: "z" } })],
    ["only the two built-in languages", reply({ en: { k: "x" }, tr: { k: "y" } })],
    ["a body that is not an object", reply(["en", "tr", "de"])],
    ["a body that is not JSON", new Response("<html>", { status: 200 })],
  ])("refuses %s, keeps the built-in dictionaries and retries on the next call", async (_, bad) => {
    const fetchPacks = vi
      .fn<() => Promise<Response>>()
      .mockResolvedValueOnce(bad)
      .mockResolvedValue(reply(goodPacks));
    const packs = createLanguagePacks(builtIn, fetchPacks);
    await expect(packs.load()).rejects.toThrow();
    expect(packs.current()).toBe(builtIn);
    await packs.load();
    expect(fetchPacks).toHaveBeenCalledTimes(2);
    expect(packs.current().base.de).toEqual({ k: "de" });
  });

  it("retries after a network failure", async () => {
    const fetchPacks = vi
      .fn<() => Promise<Response>>()
      .mockRejectedValueOnce(new TypeError("offline"))
      .mockResolvedValue(reply(goodPacks));
    const packs = createLanguagePacks(builtIn, fetchPacks);
    await expect(packs.load()).rejects.toThrow("offline");
    await expect(packs.load()).resolves.toMatchObject({ base: { de: { k: "de" } } });
  });
});

describe("language packs over built-in dictionaries still on their way", () => {
  it("has no texts until the built-in ones arrive, then merges the packs over them", async () => {
    let arrive!: (set: DictionarySet) => void;
    const fetchPacks = vi.fn(async () => reply(goodPacks));
    const packs = createLanguagePacks(
      new Promise<DictionarySet>((resolve) => (arrive = resolve)),
      fetchPacks,
    );
    expect(packs.current().base).toEqual({});
    const loading = packs.load();
    await new Promise((resolve) => setTimeout(resolve, 0));
    arrive({ base: builtIn.base, overlay: { en: { k: "overlay" } } });
    await expect(packs.builtIn()).resolves.toMatchObject({ overlay: { en: { k: "overlay" } } });
    // Arriving after the pack file, the built-in texts still must not replace the pack's newer ones.
    await expect(loading).resolves.toEqual({ base: goodPacks, overlay: { en: { k: "overlay" } } });
  });

  it("fails every load while the built-in dictionaries cannot be had", async () => {
    const fetchPacks = vi.fn(async () => reply(goodPacks));
    const packs = createLanguagePacks(Promise.reject(new Error("chunk failed")), fetchPacks);
    await expect(packs.builtIn()).rejects.toThrow("chunk failed");
    await expect(packs.load()).rejects.toThrow("chunk failed");
    expect(packs.current().base).toEqual({});
  });
});

describe("packsUrl", () => {
  it("is relative to the page inside the desktop host and at the origin's root in a browser", () => {
    const page = { baseURI: "zelk-app://localhost/index.html", origin: "zelk-app://localhost" };
    expect(packsUrl(true, page)).toBe("zelk-app://localhost/i18n/packs.json");
    const web = { baseURI: "https://zelk.example/web/chats/1", origin: "https://zelk.example" };
    expect(packsUrl(false, web)).toBe("https://zelk.example/i18n/packs.json");
  });
});
