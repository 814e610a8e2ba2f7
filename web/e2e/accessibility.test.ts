import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  deviceFields,
  launchDevices,
  serviceCall,
  serviceOrigin,
  testSession,
  totpNow,
  uniqueName,
  uniquePhone,
} from "./authHelpers";
import { seriousViolations } from "./axe";
import { plantUnopenableSnapshot } from "./plantedStore";

let browser: Browser;
beforeAll(async () => {
  browser = await launchDevices();
});
afterAll(() => browser.close());

type Theme = "velmora" | "classic";
const LOOKS: ReadonlyArray<readonly [lang: string, theme: Theme]> = [
  ["en", "velmora"],
  ["en", "classic"],
  ["ar", "velmora"],
  ["ar", "classic"],
];

/** A stand-in for the desktop host's bridge, so the sign-in card shows the proxy panel. */
const SIMULATED_HOST = () => {
  (window as unknown as { __zelkHost: unknown }).__zelkHost = {
    invoke: async (command: string) =>
      command === "get_proxy_settings"
        ? { enabled: false, scheme: "socks5", host: "", port: 0, username: "", password: "" }
        : null,
  };
};

interface Opened {
  context: BrowserContext;
  page: Page;
}

/** A fresh device in the given language and theme, optionally with storage planted before the client runs. */
async function open(
  lang: string,
  theme: Theme,
  path: string,
  options: { session?: unknown; plant?(page: Page): Promise<unknown>; host?: boolean; width?: number } = {},
): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: options.width ?? 1280, height: 800 } });
  const page = await context.newPage();
  if (options.host) await page.addInitScript(SIMULATED_HOST);
  await page.goto(`${serviceOrigin()}/healthz`);
  await options.plant?.(page);
  await page.evaluate(
    ([language, look, session]) => {
      localStorage.setItem("zelk.lang", language);
      localStorage.setItem("zelk.theme", look);
      if (session) localStorage.setItem("zelk.session", session);
    },
    [lang, theme, options.session ? JSON.stringify(options.session) : ""] as const,
  );
  await page.goto(`${serviceOrigin()}${path}`);
  return { context, page };
}

/** Runs axe once the page shows `ready`, and names the screen in the failure. */
async function expectAccessible(page: Page, screen: string, ready: string): Promise<void> {
  await page.locator(ready).first().waitFor();
  await page.evaluate(() => document.fonts.ready);
  // Colours are read as painted: a fading button would be judged halfway.
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => animation.playState !== "running"),
  );
  expect(await seriousViolations(page), screen).toEqual([]);
}

/** A new phone-created account (no user name or password yet), signed in on a device of the test. */
async function phoneSession() {
  const phone = uniquePhone();
  const { dev_code } = await serviceCall<{ dev_code: string }>("/v1/auth/phone/send", { phone });
  const reply = await serviceCall<{ device: { id: string } }>("/v1/auth/phone/verify", {
    phone,
    code: dev_code,
    ...deviceFields(),
  });
  return { ...reply, device_id: reply.device.id };
}

const tabs = (page: Page) => page.getByRole("tab");

describe.each(LOOKS)("every screen passes axe (%s, %s)", (lang, theme) => {
  it("the sign-in tabs and forms", async () => {
    const { page, context } = await open(lang, theme, "/web/");
    await expectAccessible(page, "QR tab", ".qr-image");

    await tabs(page).nth(0).click();
    await expectAccessible(page, "phone tab", ".phone-input");
    await page.locator(".phone-input").fill(uniquePhone());
    await page.locator(".auth-primary").click();
    await expectAccessible(page, "phone code step", ".auth-dev code");

    await tabs(page).nth(2).click();
    await page.locator(".auth-help summary").click();
    await expectAccessible(page, "log-in form with its help open", ".auth-help-actions");
    await page.locator('input[autocomplete="username"]').fill(uniqueName("nobody"));
    await page.locator('input[type="password"]').fill("not a password");
    await page.locator(".auth-primary").click();
    await expectAccessible(page, "log-in form with an error", ".auth-error");

    await page.locator(".auth-help-actions button").first().click();
    await expectAccessible(page, "recovery form", ".recovery-form");
    await page.locator(".recovery-form .auth-link-button").last().click();

    await tabs(page).nth(4).click();
    await expectAccessible(page, "registration form", 'input[autocomplete="email"]');
    await context.close();
  });

  it("the proxy panel of the desktop window", async () => {
    const { page, context } = await open(lang, theme, "/web/", { host: true });
    await page.locator(".proxy-toggle").click();
    await expectAccessible(page, "proxy panel", ".proxy-compact input");
    await context.close();
  });

  it("the account set-up overlay", async () => {
    const { page, context } = await open(lang, theme, "/web/", { session: await phoneSession() });
    await expectAccessible(page, "account set-up", ".setup-card");
    await context.close();
  });

  it("the signed-in placeholder", async () => {
    const session = await testSession(uniqueName("axe"));
    const { page, context } = await open(lang, theme, "/web/", { session });
    await expectAccessible(page, "signed-in placeholder", ".placeholder-card .button");
    await context.close();
  });

  it("the security notice", async () => {
    const session = await testSession(uniqueName("axenotice"));
    const { page, context } = await open(lang, theme, "/web/", {
      plant: (p) => plantUnopenableSnapshot(p, session),
    });
    await expectAccessible(page, "security notice", ".security-notices button");
    await context.close();
  });

  it("the operators' console: its sign-in and its desk", async () => {
    const username = uniqueName("axeops");
    const password = "operator password 1";
    const { totp_secret } = await serviceCall<{ totp_secret: string }>("/v1/test/admin", {
      username,
      password,
    });
    await serviceCall("/v1/test/admin/incident", { code: "STORE_ERR", check_id: "store_axe" });
    const { page, context } = await open(lang, theme, "/admin/");
    await expectAccessible(page, "console sign-in", ".ops-card input");
    await page.locator('input[autocomplete="username"]').fill(username);
    await page.locator('input[type="password"]').fill(password);
    await page.locator(".auth-primary").click();
    await expectAccessible(page, "console one-time code", 'input[autocomplete="one-time-code"]');
    const { now } = await serviceCall<{ now: string }>("/v1/test/auth/clock", { advance_seconds: 0 });
    await page.locator('input[autocomplete="one-time-code"]').fill(totpNow(totp_secret, Date.parse(now)));
    await page.locator(".auth-primary").click();
    await expectAccessible(page, "console desk", ".desk-verdict");
    await page.locator(".desk-health details summary").last().click();
    await expectAccessible(page, "console runtime details", ".desk-health details[open] .desk-facts");
    await page.locator(".desk-connections details summary").click();
    await expectAccessible(page, "console connections", ".desk-connections [data-connection-state]");
    await page.locator(".desk-incident button", { hasText: /./ }).last().click();
    await expectAccessible(page, "console incident panel", ".desk-panel textarea");
    await page
      .locator("#desk-account-query")
      .fill((await testSession(uniqueName("axemember"))).user.username ?? "");
    await page.locator("#desk-account-query").press("Enter");
    await expectAccessible(page, "console account", ".desk-account textarea");
    await page.locator("#desk-tabs-tab-events").click();
    await expectAccessible(page, "console logs", "#desk-events-search");
    await page.locator("#desk-tabs-tab-product").click();
    await expectAccessible(page, "console figures", ".desk-product [data-series] tbody tr");
    await context.close();
  });
});

describe("the sign-in card at 390 px", () => {
  it.each(["en", "ar"])(
    "shows its top, an uncut e-mail field with its button and the password toggle at the end (%s)",
    async (lang) => {
      const { page, context } = await open(lang, "velmora", "/web/", { width: 390 });
      await tabs(page).nth(2).click();
      await tabs(page).nth(4).click();
      const email = page.locator('.field-with-button input[type="email"]');
      await email.waitFor();

      const cardTopShown = await page.evaluate(() => {
        const card = document.querySelector(".auth-card") as HTMLElement;
        const box = card.getBoundingClientRect();
        window.scrollTo(0, 0);
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + 1);
        return card.contains(hit);
      });
      expect(cardTopShown).toBe(true);

      const sizes = await page.evaluate(() => {
        const input = document.querySelector('.field-with-button input[type="email"]') as HTMLElement;
        const button = document.querySelector(".field-with-button button") as HTMLElement;
        return {
          input: input.clientWidth,
          buttonCut: button.scrollWidth > button.clientWidth,
        };
      });
      expect(sizes.input).toBeGreaterThanOrEqual(200);
      expect(sizes.buttonCut).toBe(false);

      // The show-password toggle sits at the end of the line, where typing does not start.
      const toggleAtEnd = await page.evaluate(() => {
        const input = document.querySelector('.field-with-action input[type="password"]') as HTMLElement;
        const toggle = document.querySelector(".field-with-action .field-action") as HTMLElement;
        const middle = (element: Element) => {
          const box = element.getBoundingClientRect();
          return box.left + box.width / 2;
        };
        const rtl = getComputedStyle(input).direction === "rtl";
        return rtl ? middle(toggle) < middle(input) : middle(toggle) > middle(input);
      });
      expect(toggleAtEnd).toBe(true);
      await context.close();
    },
  );
});
