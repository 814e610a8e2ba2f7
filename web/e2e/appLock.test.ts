// The app lock and the encrypted backup, driven through the client's own screens against the local service.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Session } from "../src/session/sessionRecord";
import { button, field, launchDevices, serviceOrigin, testSession, uniqueName } from "./authHelpers";
import { seriousViolations } from "./axe";

let browser: Browser;
beforeAll(async () => {
  browser = await launchDevices();
});
afterAll(() => browser.close());

const PIN = "2468";

/** A device (browser context) with the session stored, showing the client in the given look. */
async function signedInDevice(
  session: Session,
  look: { lang?: string; theme?: string; width?: number } = {},
) {
  const context = await browser.newContext({ viewport: { width: look.width ?? 1280, height: 800 } });
  const prepare = async (page: Page) => {
    await page.goto(`${serviceOrigin()}/healthz`);
    await page.evaluate(
      ([signedIn, lang, theme]) => {
        localStorage.setItem("zelk.session", signedIn);
        localStorage.setItem("zelk.lang", lang);
        localStorage.setItem("zelk.theme", theme);
      },
      [JSON.stringify(session), look.lang ?? "en", look.theme ?? "velmora"] as const,
    );
  };
  /** A new tab of the device: its own per-tab storage, the device's shared storage and encrypted store. */
  const tab = async () => {
    const page = await context.newPage();
    await prepare(page);
    await page.goto(`${serviceOrigin()}/web/`);
    return page;
  };
  return { context, tab };
}

async function openSecurity(page: Page, name = "Security") {
  await page.getByRole("button", { name, exact: true }).click();
  await page.getByRole("dialog").waitFor();
}

async function setPin(page: Page) {
  await openSecurity(page);
  await field(page, "PIN").fill(PIN);
  await field(page, "Confirm PIN").fill(PIN);
  await button(page, "Set a PIN").click();
  await expect.poll(() => page.getByRole("status").first().textContent()).toBe("Lock is on");
}

const gate = (page: Page) => page.locator(".lock-screen");

async function enterPin(page: Page, pin: string) {
  await page.getByPlaceholder("PIN").fill(pin);
  await button(page, "Unlock").click();
}

async function expectAccessible(page: Page, what: string) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  expect(await seriousViolations(page), what).toEqual([]);
}

describe("the app lock in Chromium", () => {
  it("locks a new tab and a reload of it, refuses wrong PINs with growing waits, and opens with the right PIN", async () => {
    const session = await testSession(uniqueName("lock"));
    const device = await signedInDevice(session);
    const first = await device.tab();
    await setPin(first);
    await first.keyboard.press("Escape");
    // The tab that set the PIN stays open across a reload.
    await first.reload();
    await first.getByRole("button", { name: "Security", exact: true }).waitFor();
    expect(await gate(first).count()).toBe(0);

    const second = await device.tab();
    await gate(second).waitFor();
    await second.reload();
    await gate(second).waitFor();
    // Nothing of the main screen is in the page while the gate shows.
    const locked = await second.evaluate(() => ({
      text: document.body.textContent,
      buttons: [...document.querySelectorAll("button")].map((b) => b.textContent),
      focusables: document.querySelectorAll("a[href], input, select, textarea, button").length,
    }));
    expect(locked.text).not.toContain(session.user.username);
    expect(locked.buttons).toEqual(["Unlock"]);
    expect(locked.focusables).toBe(2);
    await expectAccessible(second, "lock screen");

    const failures = () => second.evaluate(() => localStorage.getItem("zelk.lk.fails"));
    for (let i = 1; i <= 5; i++) {
      await enterPin(second, "1111");
      await expect.poll(failures).toBe(String(i));
      expect(await second.getByRole("alert").textContent()).toBe("Wrong PIN");
    }
    await enterPin(second, "1111");
    await expect
      .poll(() => second.getByRole("alert").textContent())
      .toMatch(/^Wrong PIN \(wait (29|30) s\)$/);
    // During the wait even the right PIN is refused.
    await enterPin(second, PIN);
    await expect.poll(() => second.getByRole("alert").textContent()).toMatch(/^Wrong PIN \(wait \d+ s\)$/);
    expect(await gate(second).count()).toBe(1);
    // The wait's end is moved into the past rather than waited for.
    await second.evaluate(() => localStorage.setItem("zelk.lk.until", String(Date.now() - 1)));
    await enterPin(second, PIN);
    await second.getByRole("button", { name: "Security", exact: true }).waitFor();
    expect(await gate(second).count()).toBe(0);
    expect(await second.evaluate(() => localStorage.getItem("zelk.lk.fails"))).toBeNull();
    // The PIN's hash never reaches plain storage.
    expect(
      await second.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("zelk.lock."))),
    ).toEqual([]);

    // With the delay "Immediately", hiding the page and showing it again locks it.
    await openSecurity(second);
    await second.getByLabel("Lock after leaving", { exact: true }).selectOption({ label: "Immediately" });
    expect(await second.locator("#lock-timeout").inputValue()).toBe("0");
    await second.keyboard.press("Escape");
    await second.evaluate(() => {
      for (const state of ["hidden", "visible"]) {
        Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }
    });
    await gate(second).waitFor();
    expect(await second.getByRole("button", { name: "Security", exact: true }).count()).toBe(0);
    await device.context.close();
  });

  it.each([
    ["en", "velmora", 1280, "Security"],
    ["ar", "classic", 390, undefined],
  ])(
    "shows the security panel without serious accessibility faults (%s, %s, %i px)",
    async (lang, theme, width, name) => {
      const session = await testSession(uniqueName("lockax"));
      const device = await signedInDevice(session, { lang, theme, width });
      const page = await device.tab();
      const opener = name
        ? page.getByRole("button", { name, exact: true })
        : page.locator(".placeholder-card .button").last();
      await opener.click();
      await page.getByRole("dialog").waitFor();
      await expectAccessible(page, `security panel ${lang}`);
      await device.context.close();
    },
  );
});
