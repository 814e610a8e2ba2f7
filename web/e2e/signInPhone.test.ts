import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  alertText,
  button,
  deviceFields,
  expectSignedIn,
  field,
  launchDevices,
  openDevice,
  serviceCall,
  serviceOrigin,
  tab,
  uniqueName,
  uniquePhone,
} from "./authHelpers";

let browser: Browser;
beforeAll(async () => {
  browser = await launchDevices();
});
afterAll(() => browser.close());

/** Opens the phone form and asks for the service's code; answers the code the page shows. */
async function requestServiceCode(page: Page, phone: string): Promise<string> {
  await tab(page, "Phone").click();
  await field(page, "Phone number").fill(phone);
  await button(page, "Get SMS code").click();
  const devCode = page.locator(".auth-dev code");
  await devCode.waitFor();
  return (await devCode.textContent()) ?? "";
}

// The identity provider's REST calls and the reCAPTCHA script go to local stand-ins.
const RECAPTCHA_STAND_IN = `(() => {
  const onload = new URL(document.currentScript.src).searchParams.get("onload");
  window.grecaptcha = {
    render(element, options) {
      const box = document.createElement("button");
      box.type = "button";
      box.textContent = "I am not a robot";
      box.className = "captcha-stand-in";
      box.dataset.size = options.size;
      box.dataset.theme = options.theme;
      box.onclick = () => options.callback("stand-in-token-" + Math.random());
      element.appendChild(box);
      return 1;
    },
    reset() {},
  };
  window[onload]();
})();`;

async function routeIdentityProvider(page: Page, context: BrowserContext, providerCalls: string[]) {
  await page.route("**/v1/auth/phone/recaptcha", (route) =>
    route.fulfill({
      contentType: "application/json",
      json: { ok: true, site_key: " stand-in-site-key ", provider: "firebase", voice_supported: true },
    }),
  );
  await context.route("https://www.google.com/recaptcha/api.js*", (route) =>
    route.fulfill({ contentType: "text/javascript", body: RECAPTCHA_STAND_IN }),
  );
  await context.route("https://identitytoolkit.googleapis.com/v1/**", async (route) => {
    const url = new URL(route.request().url());
    if (route.request().method() === "OPTIONS") {
      return route.fulfill({
        status: 204,
        headers: {
          "Access-Control-Allow-Origin": "*",
          "Access-Control-Allow-Headers": "content-type",
          "Access-Control-Allow-Methods": "POST",
        },
      });
    }
    providerCalls.push(url.pathname.split("/").at(-1) ?? "");
    const response = await route.fetch({ url: `${serviceOrigin()}/idp${url.pathname}${url.search}` });
    return route.fulfill({ response });
  });
}

/** An account whose phone number was proven through the identity provider's stand-in (no service code spent). */
async function phoneAccount(phone: string) {
  const provider = (method: string, body: unknown) =>
    serviceCall<Record<string, string>>(`/idp/v1/accounts:${method}?key=test`, body);
  const { sessionInfo } = await provider("sendVerificationCode", { phoneNumber: phone, recaptchaToken: "t" });
  const { code } = await serviceCall<{ code: string }>(
    `/v1/test/idp/code?phone=${encodeURIComponent(phone)}`,
  );
  const { idToken } = await provider("signInWithPhoneNumber", { sessionInfo, code });
  return serviceCall<{ access_token: string }>("/v1/auth/phone/firebase", {
    id_token: idToken,
    ...deviceFields(),
  });
}

describe("phone sign-in with the service's own code", () => {
  it("signs in, offers a resend only after 60 s and asks the new account to finish its profile", async () => {
    const { page, context, errors } = await openDevice(browser);
    const phone = uniquePhone();
    const code = await requestServiceCode(page, phone);
    expect(code).toMatch(/^\d{6}$/);
    await page.getByText(`Code — ${phone}`).waitFor();
    const resend = page.getByRole("button", { name: /^Wait (60|59|58) seconds before resending$/ });
    expect(await resend.isDisabled()).toBe(true);
    await field(page, `Code — ${phone}`).fill(code);
    await button(page, "Verify and enter").click();
    await expectSignedIn(page);

    const overlay = page.getByRole("dialog");
    await overlay.getByText("Set your display name and password").waitFor();
    // Modal: the page behind is hidden and inert, focus is inside and Tab keeps it there.
    await page.locator(".placeholder-card .button").first().waitFor();
    expect(await button(page, "Log out").count()).toBe(0);
    const focusInOverlay = () =>
      page.evaluate(() => !!document.querySelector(".setup-overlay")?.contains(document.activeElement));
    expect(await focusInOverlay()).toBe(true);
    for (let press = 0; press < 12; press += 1) {
      await page.keyboard.press(press % 3 === 0 ? "Shift+Tab" : "Tab");
      expect(await focusInOverlay(), `after key press ${press}`).toBe(true);
    }
    expect(await overlay.textContent()).toMatch(/Deadline: /);
    expect(await field(page, "Username").inputValue()).toBe("");
    expect(await field(page, "Display name").inputValue()).toBe("");
    const username = uniqueName("ph");
    await field(page, "Display name").fill("Phone Person");
    await field(page, "Username").fill(username);
    await field(page, "Password").fill("phone password 1");
    await field(page, "Email").fill(`${username}@example.test`);
    await button(page, "Get email code").click();
    await page.locator(".setup-card .auth-dev code").waitFor();
    const emailCode = (await page.locator(".setup-card .auth-dev code").textContent()) ?? "";
    await field(page, "Email code").fill(emailCode);
    await button(page, "Save").click();
    await overlay.waitFor({ state: "detached" });
    const stored = await expectSignedIn(page);
    expect(stored.user.username).toBe(username);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('"No code? Call my phone" asks the service for a call once the wait is over', async () => {
    const { page, context } = await openDevice(browser, { prepare: (p) => p.clock.install() });
    const channels: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/v1/auth/phone/send")) channels.push(request.postDataJSON().channel);
    });
    const phone = uniquePhone();
    const smsCode = await requestServiceCode(page, phone);
    expect(await button(page, "No code? Call my phone").count()).toBe(0);

    // The service limits one code a minute per number: both clocks move past it.
    await serviceCall("/v1/test/auth/clock", { advance_seconds: 61 });
    await page.clock.fastForward(61_000);
    await button(page, "No code? Call my phone").click();
    await expect.poll(() => channels).toEqual(["sms", "call"]);
    const devCode = page.locator(".auth-dev code");
    await expect.poll(() => devCode.textContent()).not.toBe(smsCode);
    await field(page, `Code — ${phone}`).fill((await devCode.textContent()) ?? "");
    await button(page, "Verify and enter").click();
    await expectSignedIn(page);
    await context.close();
  });

  it("waits for the service's retry_after after a refused send", async () => {
    const phone = uniquePhone();
    await serviceCall("/v1/auth/phone/send", { phone });
    const { page, context } = await openDevice(browser);
    await tab(page, "Phone").click();
    await field(page, "Phone number").fill(phone);
    await button(page, "Get SMS code").click();
    await expect.poll(() => alertText(page)).toBeTruthy();
    await page.getByText(/^Wait ([1-5]\d|60) seconds before resending$/).waitFor();
    expect(await button(page, "Get SMS code").isDisabled()).toBe(true);
    await context.close();
  });

  it("asks for the registration-lock PIN, keeps the field after a wrong PIN and signs in with the right one", async () => {
    const phone = uniquePhone();
    const account = await phoneAccount(phone);
    await serviceCall("/v1/me/reglock", { pin: "246810" }, { token: account.access_token, method: "PUT" });

    const { page, context } = await openDevice(browser);
    const code = await requestServiceCode(page, phone);
    await field(page, `Code — ${phone}`).fill(code);
    await button(page, "Verify and enter").click();
    const pin = field(page, "Registration lock PIN");
    await pin.waitFor();
    await page
      .getByText("This account is protected by a registration lock. Your code was verified; enter your PIN.")
      .waitFor();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute("type")))
      .toBe("password");

    expect(await alertText(page)).toBe("This account is protected by a registration lock. Enter your PIN.");
    await pin.fill("000000");
    await button(page, "Verify and enter").click();
    await expect.poll(() => alertText(page)).toBe("The registration lock PIN is wrong");
    expect(await pin.isVisible()).toBe(true);

    await pin.fill("246810");
    await button(page, "Verify and enter").click();
    await expectSignedIn(page);
    await context.close();
  });
});

describe("phone sign-in through the identity provider", () => {
  it("needs the reCAPTCHA check before the SMS and exchanges the provider's code once", async () => {
    const providerCalls: string[] = [];
    const { page, context } = await openDevice(browser, {
      prepare: (p, c) => routeIdentityProvider(p, c, providerCalls),
    });
    await tab(page, "Phone").click();
    await page.getByText("Complete the Google verification above to request an SMS code.").waitFor();
    const send = button(page, "Get SMS code");
    expect(await send.isDisabled()).toBe(true);
    expect(await button(page, "Verify with a voice call").count()).toBe(0);
    expect(await page.locator(".captcha-stand-in").getAttribute("data-size")).toBe("normal");

    const phone = uniquePhone();
    await field(page, "Phone number").fill(`0${phone.slice(3)}`);
    await page.locator(".captcha-stand-in").click();
    await page.getByText("You're ready to request your SMS code.").waitFor();
    await page.getByText("Verified", { exact: true }).waitFor();
    await send.click();
    await page.getByText(`Code — ${phone}`).waitFor();
    expect(await page.locator(".auth-dev").count()).toBe(0);

    const { code } = await serviceCall<{ code: string }>(
      `/v1/test/idp/code?phone=${encodeURIComponent(phone)}`,
    );
    await field(page, `Code — ${phone}`).fill(code);
    await button(page, "Verify and enter").click();
    await expectSignedIn(page);
    expect(providerCalls).toEqual(["accounts:sendVerificationCode", "accounts:signInWithPhoneNumber"]);
    await context.close();
  });

  it.each([
    ["the identity provider without a site key", { ok: true, site_key: "", provider: "firebase" }],
    ["a reply that is not ok", { ok: false, site_key: "k", provider: "zelk" }],
    ["no provider", { ok: true, site_key: "" }],
  ])("refuses %s and offers a retry", async (_name, reply) => {
    let loads = 0;
    const { page, context } = await openDevice(browser, {
      prepare: (p) =>
        p.route("**/v1/auth/phone/recaptcha", (route) => {
          loads += 1;
          return route.fulfill({ contentType: "application/json", json: reply });
        }),
    });
    await tab(page, "Phone").click();
    await page
      .getByText(
        "Phone verification settings could not be loaded. No SMS was sent; retry or use another sign-in method.",
      )
      .waitFor();
    expect(await button(page, "Get SMS code").isDisabled()).toBe(true);
    await button(page, "Reload verification").click();
    await expect.poll(() => loads).toBe(2);
    await context.close();
  });
});
