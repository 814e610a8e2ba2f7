import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { IDENTITY_UNREADABLE_TEXT } from "../src/crypto/identity/localKeys";
import { SET_ASIDE_NOTICE } from "../src/vault/localVault";
import { launchChromium, type TestBrowser } from "./browser";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";

let chromium: TestBrowser;
let origin: string;
let vaultCode: BundledModule;
beforeAll(async () => {
  origin = new URL(inject("serviceUrl")).origin;
  [chromium, vaultCode] = await Promise.all([launchChromium(), bundleModule("e2e/harness/pageVault.ts")]);
});
afterAll(() => chromium.close());

const opened: Page[] = [];
afterEach(async () => {
  for (const page of opened.splice(0)) await page.close();
});

/** A new page on an origin with nothing stored: the tests share one browser profile. */
async function pageOnEmptyOrigin(): Promise<Page> {
  const page = await chromium.context.newPage();
  opened.push(page);
  await page.goto(`${origin}/healthz`);
  await page.evaluate(async () => {
    localStorage.clear();
    for (const { name } of await indexedDB.databases()) {
      if (!name) continue;
      await new Promise((settled) => {
        const request = indexedDB.deleteDatabase(name);
        request.onsuccess = request.onerror = request.onblocked = settled;
      });
    }
  });
  return page;
}

type VaultModule = typeof import("./harness/pageVault");

async function signedInSession(username: string, identityPubkey?: string) {
  const reply = await fetch(`${origin}/v1/test/session`, {
    method: "POST",
    body: JSON.stringify({ username, identity_pubkey: identityPubkey }),
  });
  const body = await reply.json();
  return { ...body, device_id: body.device.id };
}

/** The identity keys the service hands out for a user's devices, as another user asks for them. */
async function publishedIdentities(userId: string, askingToken: string) {
  const reply = await fetch(`${origin}/v1/keys/${userId}/devices`, {
    headers: { authorization: `Bearer ${askingToken}` },
  });
  const body = (await reply.json()) as { devices: { device_id: string; identity_pubkey: string }[] };
  return body.devices.map((device) => [device.device_id, device.identity_pubkey]);
}

/**
 * Before the client ever runs on this origin: a stored session, and an encrypted-store snapshot sealed
 * under a key that is thrown away, as after a lost browser key or a reset desktop secret store.
 */
async function plantUnopenableSnapshot(page: Page, session: unknown): Promise<void> {
  await page.evaluate(async (stored) => {
    localStorage.setItem("zelk.session", stored);
    const lostKey = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt"]);
    const nonce = crypto.getRandomValues(new Uint8Array(12));
    const sealed = new Uint8Array(
      await crypto.subtle.encrypt(
        { name: "AES-GCM", iv: nonce },
        lostKey,
        new TextEncoder().encode('{"brontavel.identity":"gone"}'),
      ),
    );
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open("zelk-vault", 1);
      request.onupgradeneeded = () => request.result.createObjectStore("kv");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const tx = db.transaction("kv", "readwrite");
    tx.objectStore("kv").put(new Uint8Array([...nonce, ...sealed]), "blob");
    await new Promise((resolve) => {
      tx.oncomplete = resolve;
    });
    db.close();
  }, JSON.stringify(session));
}

/** The client has left its boot view and its screens have loaded. */
const started = (page: Page) =>
  page.waitForFunction(
    () =>
      document.querySelector("#root *") !== null && !document.querySelector(".boot-view, .screen-fallback"),
  );

describe("security notices of the signed-in client in Chromium", () => {
  it("tells a signed-in user once that earlier secure data could not be opened", async () => {
    const page = await pageOnEmptyOrigin();
    await plantUnopenableSnapshot(page, await signedInSession("notice-ada"));

    await page.goto(`${origin}/web/`);
    const notice = page.getByText(SET_ASIDE_NOTICE, { exact: true });
    await notice.waitFor();
    await started(page);
    expect(await notice.count()).toBe(1);
    expect(await page.getByRole("status").filter({ hasText: SET_ASIDE_NOTICE }).count()).toBe(1);

    await page.getByRole("button", { name: "Tamam", exact: true }).click();
    await notice.waitFor({ state: "detached" });

    // The snapshot was set aside on the first start only; the next start opens the new one quietly.
    await page.reload();
    await started(page);
    expect(await page.evaluate(() => localStorage.getItem("zelk.session"))).not.toBeNull();
    expect(await page.locator(".security-notices").count()).toBe(0);
  });

  it("offers a confirmed new identity for an unreadable one and publishes it", async () => {
    const oldIdentity = btoa(String.fromCharCode(...new Uint8Array(32).fill(7)));
    const [session, observer] = await Promise.all([
      signedInSession("notice-bea", oldIdentity),
      signedInSession("notice-observer"),
    ]);
    const page = await pageOnEmptyOrigin();
    // The store is prepared on a blank page of the origin, so no running client writes beside it: a
    // damaged identity record and a stored session, then the client starts.
    await openWithModule(page, origin, vaultCode, "vaultUnderTest", { blank: true });
    await page.evaluate(async (stored) => {
      const vault = (window as unknown as { vaultUnderTest: VaultModule }).vaultUnderTest;
      await vault.vaultReady();
      vault.vaultSet("brontavel.identity", "{damaged");
      await vault.flushVault();
      localStorage.setItem("zelk.session", stored);
    }, JSON.stringify(session));

    await page.goto(`${origin}/web/`);
    const problem = page.getByRole("alert").filter({ hasText: IDENTITY_UNREADABLE_TEXT });
    await problem.waitFor();
    expect(await publishedIdentities(session.user.id, observer.access_token)).toEqual([]);

    await page.getByRole("button", { name: "Yeni kimlik oluştur…", exact: true }).click();
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("button", { name: "Yeni kimlik oluştur", exact: true }).click();
    await page.getByText("Cihaz anahtarları yayımlandı.").waitFor();
    expect(await problem.count()).toBe(0);
    expect(await dialog.count()).toBe(0);
    const published = await publishedIdentities(session.user.id, observer.access_token);
    expect(published).toHaveLength(1);
    expect(published[0]?.[0]).toBe(session.device_id);
    expect(published[0]?.[1]).not.toBe(oldIdentity);

    await page.reload();
    await started(page);
    expect(await page.locator(".security-notices").count()).toBe(0);
  });
});
