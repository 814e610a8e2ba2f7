import jsQR from "jsqr";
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

/** What anyone who sees the screen can read from the QR code's picture. */
async function decodeShownCode(page: Page): Promise<{ id: string; secret: string; identityPubkey: string }> {
  const picture = await page.getByAltText("Zelk login QR").evaluate(async (image: HTMLImageElement) => {
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d") as CanvasRenderingContext2D;
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: pixels.width, height: pixels.height, data: Array.from(pixels.data) };
  });
  const text = jsQR(Uint8ClampedArray.from(picture.data), picture.width, picture.height)?.data ?? "";
  const query = new URLSearchParams(text.slice(text.indexOf("?") + 1));
  return { id: query.get("id") ?? "", secret: query.get("s") ?? "", identityPubkey: query.get("pk") ?? "" };
}

/** The approval a signed-in device of the account gives after scanning the code, with its step-up proof. */
async function approveAs(
  approver: Awaited<ReturnType<typeof registerAccount>>,
  link: { id: string; secret: string; identityPubkey: string },
) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await openWithModule(page, serviceOrigin(), linkCode, "linkUnderTest");
  await page.evaluate(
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
  await context.close();
}

describe("sign-in by QR code", () => {
  it("gives an onlooker who decoded the picture nothing, and the device that shows it the session", async () => {
    let releasePolls = () => {};
    const pollsHeld = new Promise<void>((resolve) => {
      releasePolls = resolve;
    });
    const fresh = await openDevice(browser, {
      // The device's own polls wait until the onlooker has polled, so the onlooker surely comes first.
      prepare: (page) =>
        page.route("**/v1/auth/qr/*/status", async (route) => {
          await pollsHeld;
          await route.continue();
        }),
    });
    const shown = await decodeShownCode(fresh.page);
    expect(shown.id).toMatch(/^[0-9a-f-]{36}$/);
    const approver = await registerAccount("qrseen");
    await approveAs(approver, shown);

    const onlooker = await fetch(`${serviceOrigin()}/v1/auth/qr/${shown.id}/status`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ secret: shown.secret }),
    });
    const taken = (await onlooker.json()) as { access_token?: string };
    expect([onlooker.status, taken.access_token]).toEqual([404, undefined]);

    releasePolls();
    const session = await expectSignedIn(fresh.page);
    expect(session.user.id).toBe(approver.session.user.id);
    expect(fresh.errors).toEqual([]);
    await fresh.context.close();
  });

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
    await approveAs(approver, links[0] as CreatedLink);

    const session = await expectSignedIn(fresh.page);
    expect(session.user.id).toBe(approver.session.user.id);
    expect(fresh.errors).toEqual([]);
    await fresh.context.close();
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
