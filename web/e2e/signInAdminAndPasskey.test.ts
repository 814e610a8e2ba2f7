import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  button,
  expectSignedIn,
  field,
  launchDevices,
  registerAccount,
  serviceCall,
  serviceOrigin,
  tab,
  totpNow,
  uniqueName,
} from "./authHelpers";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";

type PasskeyModule = typeof import("../src/session/passkeys");
declare global {
  interface Window {
    passkeysUnderTest?: PasskeyModule;
  }
}

let browser: Browser;
let passkeyCode: BundledModule;
beforeAll(async () => {
  [browser, passkeyCode] = await Promise.all([
    launchDevices(),
    bundleModule("src/session/passkeys.ts", { singleFile: true }),
  ]);
});
afterAll(() => browser.close());

/** The service's own time: one-time codes are checked against it, and tests may have moved it forward. */
async function serviceNow(): Promise<number> {
  const { now } = await serviceCall<{ now: string }>("/v1/test/auth/clock", { advance_seconds: 0 });
  return Date.parse(now);
}

describe("the operators' console sign-in", () => {
  it("asks an administrator for the one-time code and restores the page title on leave", async () => {
    const username = uniqueName("ops");
    const password = "operator password 1";
    const { totp_secret } = await serviceCall<{ totp_secret: string }>("/v1/test/admin", {
      username,
      password,
    });
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem("zelk.lang", "en"));
    await page.goto(`${serviceOrigin()}/admin/`);

    await page.getByText("Project manager desk. Sign in with your Zelk account.").waitFor();
    expect(await page.title()).toBe("Operations · Zelk");
    expect(await page.evaluate(() => document.documentElement.classList.contains("ops"))).toBe(true);
    for (const absent of [
      "Register",
      "Forgot password",
      "Sign in with a passkey",
      "Use my linked phone number",
    ])
      expect(await page.getByText(absent, { exact: true }).count(), absent).toBe(0);
    expect(await page.locator("select.lang-select").count()).toBe(1);

    await field(page, "Username or email").fill(username);
    await field(page, "Password").fill(password);
    await button(page, "Continue").click();
    const code = field(page, "Verification code");
    await code.waitFor();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("placeholder")))
      .toBe("6-digit code");
    await code.pressSequentially("12ab345678");
    expect(await code.inputValue()).toBe("123456");
    await code.fill(totpNow(totp_secret, await serviceNow()));
    await button(page, "Continue").click();

    await page.locator(".auth").waitFor({ state: "detached" });
    // The desk that replaces the sign-in keeps the console's title and class while it is shown.
    await page.locator(".desk-layout").waitFor();
    expect(await page.title()).toBe("Operations · Zelk");
    expect(await page.evaluate(() => document.documentElement.classList.contains("ops"))).toBe(true);
    // Administrator sessions live in memory only.
    expect(await page.evaluate(() => localStorage.getItem("zelk.session"))).toBeNull();

    // Signing out ends the cookie session too: a reload stays on the console's sign-in.
    await button(page, "Sign out").click();
    await page.locator(".ops-card").waitFor();
    expect(await page.title()).toBe("Operations · Zelk");
    await page.reload();
    await page.locator(".ops-card").waitFor();
    expect(await button(page, "Sign out").count()).toBe(0);
    await context.close();
  });
});

describe("passkeys in a plain browser", () => {
  it("signs in with a passkey registered on Chromium's virtual authenticator", async () => {
    const account = await registerAccount("pk");
    // Passkeys need a host name as relying party: the same service, reached as localhost.
    const origin = serviceOrigin().replace("127.0.0.1", "localhost");
    const context = await browser.newContext();
    const page = await context.newPage();
    const devtools = await context.newCDPSession(page);
    await devtools.send("WebAuthn.enable");
    await devtools.send("WebAuthn.addVirtualAuthenticator", {
      options: {
        protocol: "ctap2",
        transport: "internal",
        hasResidentKey: true,
        hasUserVerification: true,
        isUserVerified: true,
        automaticPresenceSimulation: true,
      },
    });
    await page.addInitScript(() => localStorage.setItem("zelk.lang", "en"));
    await openWithModule(page, origin, passkeyCode, "passkeysUnderTest");
    await page.evaluate(async (session) => {
      localStorage.setItem("zelk.session", JSON.stringify(session));
      await window.passkeysUnderTest?.passkeyRegister(session, "Test key");
      localStorage.removeItem("zelk.session");
    }, account.session);

    await page.goto(`${origin}/web/`);
    await tab(page, "Username").click();
    await button(page, "Sign in with a passkey").click();
    const session = await expectSignedIn(page);
    expect(session.user.id).toBe(account.session.user.id);
    await context.close();
  });
});
