import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Session } from "../src/session/sessionRecord";
import { testSession } from "./authHelpers";
import { launchChromium, type TestBrowser } from "./browser";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";

type IdentityModule = typeof import("../src/crypto/identity/identity");
declare global {
  interface Window {
    identityUnderTest?: IdentityModule;
  }
}

let chromium: TestBrowser;
let identityCode: BundledModule;
beforeAll(async () => {
  [chromium, identityCode] = await Promise.all([
    launchChromium(),
    bundleModule("src/crypto/identity/identity.ts", { singleFile: true }),
  ]);
});
afterAll(() => chromium.close());

async function serviceGet(session: Session, path: string) {
  const reply = await fetch(new URL(path, inject("serviceUrl")), {
    headers: { Authorization: `Bearer ${session.access_token}` },
  });
  return reply.json();
}

/** Signs the page in as the session and publishes this device's keys; answers the identity key. */
async function publishFromPage(page: Page, session: Session) {
  await openWithModule(page, inject("serviceUrl"), identityCode, "identityUnderTest", { blank: true });
  return page.evaluate(async (signedIn) => {
    localStorage.setItem("zelk.session", JSON.stringify(signedIn));
    const identity = window.identityUnderTest as IdentityModule;
    const outcome = await identity.publishAfterSignIn(signedIn);
    return { problem: outcome.problem?.message, identityKey: (await identity.ensureIdentity()).publicKey };
  }, session);
}

describe("device keys published from Chromium", () => {
  it("publishes a bundle the service accepts and another device verifies, keeping the identity over a reload", async () => {
    const owner = await testSession(`e2e-keys-${Date.now()}`);
    const peer = await testSession(`e2e-peer-${Date.now()}`);
    const page = await chromium.context.newPage();

    const first = await publishFromPage(page, owner);
    expect(first.problem).toBeUndefined();
    expect(await serviceGet(owner, "/v1/keys/status")).toEqual({ one_time_remaining: 100 });

    const { bundle } = await serviceGet(peer, `/v1/keys/${owner.user.id}`);
    expect(bundle.identity_pubkey).toBe(first.identityKey);
    const checks = await page.evaluate(async (fetched) => {
      const identity = window.identityUnderTest as IdentityModule;
      return {
        signed: await identity.verifySignedPrekey(fetched),
        pq: (await identity.validPqPrekey(fetched)) !== undefined,
        dr2: identity.hasCapability(fetched.caps, "dr2"),
      };
    }, bundle);
    expect(checks).toEqual({ signed: true, pq: true, dr2: true });

    const again = await publishFromPage(page, owner);
    expect(again.identityKey).toBe(first.identityKey);
    expect(
      await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith("brontavel."))),
    ).toEqual([]);
    await page.close();
  });
});
