import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium, type TestBrowser } from "./browser";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";

const MARKERS = ["E2E-IDENTITY-7f3a", "E2E-RATCHET-91bc", "E2E-HISTORY-4d2e", "E2E-CACHE-c0de"];

let chromium: TestBrowser;
let vaultCode: BundledModule;
beforeAll(async () => {
  [chromium, vaultCode] = await Promise.all([launchChromium(), bundleModule("e2e/harness/pageVault.ts")]);
});
afterAll(() => chromium.close());

type VaultModule = typeof import("./harness/pageVault");
declare global {
  interface Window {
    vaultUnderTest?: VaultModule;
  }
}

const openClient = (page: Page) =>
  openWithModule(page, inject("serviceUrl"), vaultCode, "vaultUnderTest", { blank: true });

/** Everything at rest in this origin, as text: local storage and every database's values. */
async function everythingAtRest(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const parts: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i) ?? "";
      parts.push(key, localStorage.getItem(key) ?? "");
    }
    for (const info of await indexedDB.databases()) {
      const db = await new Promise<IDBDatabase>((done, fail) => {
        const request = indexedDB.open(info.name ?? "");
        request.onsuccess = () => done(request.result);
        request.onerror = () => fail(request.error);
      });
      for (const storeName of Array.from(db.objectStoreNames)) {
        const values = await new Promise<unknown[]>((done) => {
          const request = db.transaction(storeName).objectStore(storeName).getAll();
          request.onsuccess = () => done(request.result);
        });
        for (const value of values) {
          const binary = value instanceof Blob ? await value.arrayBuffer() : value;
          if (binary instanceof Uint8Array || binary instanceof ArrayBuffer) {
            const bytes = new Uint8Array(binary instanceof ArrayBuffer ? binary : binary.buffer);
            parts.push(new TextDecoder().decode(bytes), String.fromCharCode(...bytes.subarray(0, 65536)));
          } else {
            parts.push(JSON.stringify(value) ?? String(value));
          }
        }
      }
      db.close();
    }
    return parts.join("\n");
  });
}

describe("the encrypted local store in Chromium", () => {
  it("brings vaulted values back after a reload and keeps none of them in clear", async () => {
    const page = await chromium.context.newPage();
    const workerScripts: string[] = [];
    page.on("request", (request) => {
      if (request.url().includes("sealWorker")) workerScripts.push(request.url());
    });
    await openClient(page);
    await page.evaluate(async (markers) => {
      const vault = window.vaultUnderTest as VaultModule;
      await vault.vaultReady();
      vault.vaultSet("brontavel.identity", JSON.stringify({ publicKey: markers[0] as string }));
      vault.vaultSet("brontavel.ratchet.peer.device", markers[1] as string);
      vault.historyPut("owner", "conversation", { messageId: "m1", kind: "text" }, markers[2] as string);
      vault.vaultSet("zelk.e2e.plain", "visible");
      await vault.flushVault();
      await vault.cachePut("zelk.cache.v1.owner.chats", markers[3] as string);
    }, MARKERS);

    await openClient(page);
    const restored = await page.evaluate(async () => {
      const vault = window.vaultUnderTest as VaultModule;
      await vault.vaultReady();
      return {
        identity: vault.vaultGet("brontavel.identity"),
        ratchet: vault.vaultGet("brontavel.ratchet.peer.device"),
        history: vault.historyGet("owner", "conversation", { messageId: "m1" }),
        cache: await vault.cacheGet("zelk.cache.v1.owner.chats"),
        status: vault.vaultState().getState().status,
      };
    });
    expect(restored).toEqual({
      identity: JSON.stringify({ publicKey: MARKERS[0] }),
      ratchet: MARKERS[1],
      history: MARKERS[2],
      cache: MARKERS[3],
      status: "open",
    });

    // The snapshot was sealed by the worker, and the page opened it after the reload.
    expect(workerScripts.length).toBeGreaterThan(0);
    const atRest = await everythingAtRest(page);
    expect(atRest).toContain("visible");
    for (const marker of MARKERS) expect(atRest).not.toContain(marker);
    for (const key of ["brontavel.identity", "brontavel.ratchet.", "zelk.history.v1."]) {
      expect(
        await page.evaluate((k) => Object.keys(localStorage).some((stored) => stored.startsWith(k)), key),
      ).toBe(false);
    }
    await page.close();
  });

  it("keeps one tab's newer chain step when another tab of the slot, loaded earlier, writes", async () => {
    const ratchet = "brontavel.ratchet.peer.device";
    const earlier = await chromium.context.newPage();
    await openClient(earlier);
    await earlier.evaluate(async () => {
      const vault = window.vaultUnderTest as VaultModule;
      await vault.vaultReady();
      vault.vaultRemovePrefix("brontavel.ratchet.");
      vault.vaultRemovePrefix("zelk.history.v1.");
      await vault.flushVault();
    });
    const later = await chromium.context.newPage();
    await openClient(later);
    await later.evaluate(async (key) => {
      const vault = window.vaultUnderTest as VaultModule;
      await vault.vaultReady();
      vault.vaultSet(key, "chain step 1");
      await vault.flushVault();
      vault.vaultSet(key, "chain step 2");
      await vault.flushVault();
    }, ratchet);
    // The earlier tab still had the store as it loaded it when it writes a change of its own.
    await earlier.evaluate(async () => {
      const vault = window.vaultUnderTest as VaultModule;
      vault.historyPut("owner", "conversation", { messageId: "m2", kind: "text" }, "from the earlier tab");
      await vault.flushVault();
    });
    await expect
      .poll(() => earlier.evaluate((key) => (window.vaultUnderTest as VaultModule).vaultGet(key), ratchet))
      .toBe("chain step 2");

    const reloaded = await chromium.context.newPage();
    await openClient(reloaded);
    expect(
      await reloaded.evaluate(async (key) => {
        const vault = window.vaultUnderTest as VaultModule;
        await vault.vaultReady();
        return [vault.vaultGet(key), vault.historyGet("owner", "conversation", { messageId: "m2" })];
      }, ratchet),
    ).toEqual(["chain step 2", "from the earlier tab"]);
    for (const page of [earlier, later, reloaded]) await page.close();
  });
});
