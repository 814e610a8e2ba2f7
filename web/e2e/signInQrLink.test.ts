import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { expectSignedIn, launchDevices, openDevice, registerAccount, serviceOrigin } from "./authHelpers";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";

type LinkModule = typeof import("../src/session/deviceLink");
declare global {
  interface Window {
    linkUnderTest?: LinkModule;
  }
}

let browser: Browser;
let linkCode: BundledModule;
beforeAll(async () => {
  [browser, linkCode] = await Promise.all([
    launchDevices(),
    bundleModule("src/session/deviceLink.ts", { singleFile: true }),
  ]);
});
afterAll(() => browser.close());

interface CreatedLink {
  id: string;
  secret: string;
  identityPubkey: string;
}

/** Records the link codes the page creates, with the identity key it sent for them. */
function recordLinks(page: Page): CreatedLink[] {
  const links: CreatedLink[] = [];
  page.on("response", async (response) => {
    if (!response.url().endsWith("/v1/auth/qr/new") || !response.ok()) return;
    const sent = JSON.parse(response.request().postData() ?? "{}") as { identity_pubkey: string };
    const reply = (await response.json()) as { id: string; secret: string };
    links.push({ id: reply.id, secret: reply.secret, identityPubkey: sent.identity_pubkey });
  });
  return links;
}

describe("sign-in by QR code", () => {
  it("lands signed in to the account of the device that approved the code", async () => {
    let links: CreatedLink[] = [];
    const fresh = await openDevice(browser, {
      prepare: async (page) => {
        links = recordLinks(page);
      },
    });
    await fresh.page.getByAltText("Zelk login QR").waitFor();
    expect(
      await fresh.page.getByText("In Zelk on your phone, scan the code from the chat list.").count(),
    ).toBe(1);
    await expect.poll(() => links.length).toBe(1);

    const approver = await registerAccount("qr");
    const signedInContext = await browser.newContext();
    const signedIn = await signedInContext.newPage();
    await openWithModule(signedIn, serviceOrigin(), linkCode, "linkUnderTest");
    const link = links[0] as CreatedLink;
    await signedIn.evaluate(
      async ({ link, token, password }) => {
        const stepUp = await fetch("/v1/auth/step-up", {
          method: "POST",
          headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
          body: JSON.stringify({ password }),
        }).then((reply) => reply.json());
        await window.linkUnderTest?.approveLinkCode(
          token,
          link.id,
          link.secret,
          link.identityPubkey,
          stepUp.step_up_token,
        );
      },
      { link, token: approver.session.access_token, password: approver.password },
    );

    const session = await expectSignedIn(fresh.page);
    expect(session.user.id).toBe(approver.session.user.id);
    expect(fresh.errors).toEqual([]);
    await fresh.context.close();
    await signedInContext.close();
  });

  it("refuses an approval for another identity key and stops asking", async () => {
    let polls = 0;
    const { page, context } = await openDevice(browser, {
      prepare: (p) =>
        p.route("**/v1/auth/qr/*/status", (route) => {
          polls += 1;
          return route.fulfill({
            contentType: "application/json",
            json: {
              status: "approved",
              access_token: "a",
              refresh_token: "r",
              user: { id: "u" },
              device_id: "d",
              key_mode: "device-local-v1",
              identity_pubkey: `${"B".repeat(43)}=`,
            },
          });
        }),
    });
    await page
      .getByText(
        "The device key or secure linking version did not match. Update both devices and create a new QR code.",
      )
      .waitFor();
    const seen = polls;
    await page.waitForTimeout(2000);
    expect(polls).toBe(seen);
    expect(await page.evaluate(() => localStorage.getItem("zelk.session"))).toBeNull();
    await context.close();
  });

  it("replaces a code the service no longer knows and refreshes on demand", async () => {
    let links: CreatedLink[] = [];
    let expire = true;
    const { page, context } = await openDevice(browser, {
      prepare: async (p) => {
        links = recordLinks(p);
        await p.route("**/v1/auth/qr/*/status", (route) =>
          expire
            ? route.fulfill({
                status: 410,
                contentType: "application/json",
                json: { error: { message: "expired", code: "expired" } },
              })
            : route.continue(),
        );
      },
    });
    await page.getByText("Timed out, new code…").waitFor();
    await expect.poll(() => links.length).toBeGreaterThanOrEqual(2);
    expire = false;
    const before = links.length;
    await page.getByRole("button", { name: "Refresh code" }).click();
    await expect.poll(() => links.length).toBe(before + 1);
    await context.close();
  });
});
