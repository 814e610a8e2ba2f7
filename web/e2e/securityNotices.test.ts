import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { IDENTITY_UNREADABLE_TEXT } from "../src/crypto/identity/localKeys";
import { BUILT_IN_DICTIONARIES } from "../src/i18n/builtInDictionaries";
import { translate } from "../src/i18n/translate";
import { button, expectSignedIn, field, publishedIdentities, registerAccount, tab } from "./authHelpers";
import { launchChromium, type TestBrowser } from "./browser";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";
import { plantUnopenableSnapshot } from "./plantedStore";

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

const text = (lang: string, key: string) => translate(BUILT_IN_DICTIONARIES, lang, key);
const inLanguage = (page: Page, lang: string) =>
  page.evaluate((chosen) => localStorage.setItem("zelk.lang", chosen), lang);

async function signedInSession(username: string, identityPubkey?: string) {
  const reply = await fetch(`${origin}/v1/test/session`, {
    method: "POST",
    body: JSON.stringify({ username, identity_pubkey: identityPubkey }),
  });
  const body = await reply.json();
  return { ...body, device_id: body.device.id };
}

/** The client has left its boot view and its screens have loaded. */
const started = (page: Page) =>
  page.waitForFunction(
    () =>
      document.querySelector("#root *") !== null && !document.querySelector(".boot-view, .screen-fallback"),
  );

describe("security notices of the signed-in client in Chromium", () => {
  it("tells once, in the user's language, that earlier data was set aside, and makes new keys only when asked", async () => {
    const oldIdentity = btoa(String.fromCharCode(...new Uint8Array(32).fill(5)));
    const [session, observer] = await Promise.all([
      signedInSession("notice-ada", oldIdentity),
      signedInSession("notice-ada-observer"),
    ]);
    const page = await pageOnEmptyOrigin();
    await inLanguage(page, "en");
    await plantUnopenableSnapshot(page, session);
    const published = () => publishedIdentities(session.user.id, observer.access_token);

    await page.goto(`${origin}/web/`);
    const notice = page.getByText(text("en", "security.setAside"), { exact: true });
    await notice.waitFor();
    await started(page);
    expect(await notice.count()).toBe(1);
    expect(
      await page
        .getByRole("status")
        .filter({ hasText: text("en", "security.setAside") })
        .count(),
    ).toBe(1);
    // The same question as for an unreadable identity: nothing new goes out unasked.
    const problem = page.getByRole("alert").filter({ hasText: IDENTITY_UNREADABLE_TEXT });
    await problem.waitFor();
    expect(await published()).toEqual([]);

    await page.getByRole("button", { name: text("en", "security.ok"), exact: true }).click();
    await notice.waitFor({ state: "detached" });

    // The next start does not repeat the notice, and still asks before new keys.
    await page.reload();
    await started(page);
    await problem.waitFor();
    expect(await notice.count()).toBe(0);
    expect(await published()).toEqual([]);

    await page.getByRole("button", { name: text("en", "security.startOver"), exact: true }).click();
    await page
      .getByRole("alertdialog")
      .getByRole("button", { name: text("en", "security.create"), exact: true })
      .click();
    await page.getByText(text("en", "security.published")).waitFor();
    const [[device, identity]] = (await published()) as [[string, string]];
    expect(device).toBe(session.device_id);
    expect(identity).not.toBe(oldIdentity);

    await page.reload();
    await started(page);
    expect(await page.evaluate(() => localStorage.getItem("zelk.session"))).not.toBeNull();
    expect(await page.locator(".security-notices").count()).toBe(0);
  });

  it("lets a signed-out device whose earlier data was set aside sign in anew, as a new device", async () => {
    const [account, observer] = await Promise.all([
      registerAccount("aside"),
      signedInSession("aside-observer"),
    ]);
    const page = await pageOnEmptyOrigin();
    await inLanguage(page, "en");
    await plantUnopenableSnapshot(page);

    await page.goto(`${origin}/web/`);
    await tab(page, "Username").click();
    await field(page, "Username or email").fill(account.username);
    await field(page, "Password").fill(account.password);
    await button(page, "Continue").click();
    const session = await expectSignedIn(page);
    await page.getByText(text("en", "security.setAside"), { exact: true }).waitFor();
    await expect
      .poll(() => publishedIdentities(session.user.id, observer.access_token))
      .toContainEqual([expect.stringMatching(/./), expect.stringMatching(/^[A-Za-z0-9+/]{43}=$/)]);
    expect(await page.getByRole("alert").filter({ hasText: IDENTITY_UNREADABLE_TEXT }).count()).toBe(0);
  });

  it("offers a confirmed new identity for an unreadable one and publishes it", async () => {
    const oldIdentity = btoa(String.fromCharCode(...new Uint8Array(32).fill(7)));
    const [session, observer] = await Promise.all([
      signedInSession("notice-bea", oldIdentity),
      signedInSession("notice-observer"),
    ]);
    const page = await pageOnEmptyOrigin();
    await inLanguage(page, "tr");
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

    await page.getByRole("button", { name: text("tr", "security.startOver"), exact: true }).click();
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("button", { name: text("tr", "security.create"), exact: true }).click();
    await page.getByText(text("tr", "security.published")).waitFor();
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
