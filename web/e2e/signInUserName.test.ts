import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  alertText,
  button,
  expectSignedIn,
  field,
  launchDevices,
  openDevice,
  registerAccount,
  serviceCall,
  signOutFromAnotherTab,
  tab,
  uniqueName,
} from "./authHelpers";

let browser: Browser;
beforeAll(async () => {
  browser = await launchDevices();
});
afterAll(() => browser.close());

async function openUserTab(page: Page) {
  await tab(page, "Username").click();
}

/** The recovery form, reached through the sign-in help. */
async function openRecovery(page: Page) {
  await openUserTab(page);
  await page.getByText("Forgot password / Sign-in help").click();
  await button(page, "Forgot password").click();
}

async function logIn(page: Page, login: string, password: string) {
  await field(page, "Username or email").fill(login);
  await field(page, "Password").fill(password);
  await button(page, "Continue").click();
}

describe("user name and password", () => {
  it("registers with an e-mail code and lands signed in, then signs in again with the password", async () => {
    const { page, context, errors } = await openDevice(browser);
    await openUserTab(page);
    await tab(page, "Register").click();
    const username = uniqueName("reg");
    await field(page, "Username").pressSequentially(username.toUpperCase());
    expect(await field(page, "Username").inputValue()).toBe(username);
    await field(page, "Password").fill("a long password");
    await field(page, "Display name").fill("Reg Test");
    const sendCode = button(page, "Get email code");
    expect(await sendCode.isDisabled()).toBe(true);
    await field(page, "Email").fill(`${username}@example.test`);
    await sendCode.click();
    const note = page.locator(".auth-note");
    await expect.poll(() => note.textContent()).toMatch(/^Code sent\. Development: \d{5}$/);
    const code = ((await note.textContent()) ?? "").replace(/\D/g, "");
    await field(page, "Email code").fill(code);
    await button(page, "Continue").click();
    const session = await expectSignedIn(page);
    expect(session.user.username).toBe(username);

    await signOutFromAnotherTab(page);
    await openUserTab(page);
    await logIn(page, `${username}@example.test`, "a long password");
    expect((await expectSignedIn(page)).user.id).toBe(session.user.id);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("shows the service's text for wrong credentials and the show/hide toggle keeps the password", async () => {
    const account = await registerAccount("wrong");
    const serviceText = await serviceCall("/v1/auth/login", {
      username: account.username,
      password: "not the password",
      identity_pubkey: `${"A".repeat(43)}=`,
    }).catch((error: { reply: { error: { message: string } } }) => error.reply.error.message);
    const { page, context } = await openDevice(browser);
    await openUserTab(page);
    await logIn(page, account.username, "not the password");
    // The service writes Turkish; the client knows the code and says it in the page's language.
    await expect.poll(() => alertText(page)).toBe("Wrong username or password");
    expect(serviceText).not.toBe("Wrong username or password");
    expect(await button(page, "Continue").isEnabled()).toBe(true);

    await button(page, "Show password").click();
    expect(await field(page, "Password").getAttribute("type")).toBe("text");
    await button(page, "Hide password").click();
    expect(await field(page, "Password").getAttribute("type")).toBe("password");
    await field(page, "Password").fill(account.password);
    await button(page, "Continue").click();
    await expectSignedIn(page);
    await context.close();
  });

  it("switches to the phone and QR ways in from the sign-in help", async () => {
    const { page, context } = await openDevice(browser);
    await openUserTab(page);
    await page.getByText("Forgot password / Sign-in help").click();
    await button(page, "Use my linked phone number").click();
    expect(await tab(page, "Phone").getAttribute("aria-selected")).toBe("true");
    await field(page, "Phone number").waitFor();
    await openUserTab(page);
    await page.getByText("Forgot password / Sign-in help").click();
    await button(page, "Approve QR from my signed-in phone").click();
    await page.getByAltText("Zelk login QR").waitFor();
    await context.close();
  });
});

describe("password recovery", () => {
  it("resets the password with the e-mailed code after refusing bad input locally", async () => {
    const account = await registerAccount("recover");
    const { page, context } = await openDevice(browser);
    await openUserTab(page);
    // One way to the recovery form: inside the sign-in help, not a second button beside it.
    expect(await button(page, "Forgot password").isVisible()).toBe(false);
    await page.getByText("Forgot password / Sign-in help").click();
    await button(page, "Forgot password").click();
    await field(page, "Email").fill(`  ${account.email.toUpperCase()} `);
    const sent = page.waitForResponse((response) =>
      response.url().endsWith("/v1/auth/password/recovery/send"),
    );
    await button(page, "Send recovery code").click();
    const { dev_code: code } = (await (await sent).json()) as { dev_code: string };
    await page.getByText("If the address belongs to an account, a recovery code is on its way.").waitFor();
    // A development deployment shows the code, as it does for the other sign-in codes.
    expect(await page.locator(".auth-dev code").textContent()).toBe(code);
    expect(await field(page, "Email").isDisabled()).toBe(true);
    expect(await field(page, "Email").inputValue()).toBe(account.email);
    await page.getByText(/^Wait (60|59|58) seconds before resending$/).waitFor();

    let resets = 0;
    page.on("request", (request) => {
      if (request.url().endsWith("/v1/auth/password/recovery/reset")) resets += 1;
    });
    const reset = button(page, "Change password and sign out sessions");
    const attempts: [string, string, string, string][] = [
      [
        code.slice(1),
        "new password 1",
        "new password 1",
        "Paste the 32-character recovery code from your email.",
      ],
      [
        `${code}0`,
        "new password 1",
        "new password 1",
        "Paste the 32-character recovery code from your email.",
      ],
      [code, "short", "short", "Use 8–72 bytes; accented letters and emoji can use more than one byte."],
      [
        code,
        "ğ".repeat(37),
        "ğ".repeat(37),
        "Use 8–72 bytes; accented letters and emoji can use more than one byte.",
      ],
      [code, "new password 1", "new password 2", "Passwords do not match."],
    ];
    for (const [codeText, password, confirm, text] of attempts) {
      await field(page, "Recovery code from email").fill(codeText);
      await field(page, "New password").fill(password);
      await field(page, "Confirm new password").fill(confirm);
      await reset.click();
      expect(await alertText(page)).toBe(text);
    }
    expect(resets).toBe(0);

    await field(page, "Recovery code from email").fill(` ${code.toUpperCase()} `);
    await field(page, "Confirm new password").fill("new password 1");
    await reset.click();
    await page
      .getByText("Your password was changed and all sessions were signed out.", { exact: false })
      .waitFor();
    expect(resets).toBe(1);
    await button(page, "Back to sign-in").click();
    await logIn(page, account.username, "new password 1");
    await expectSignedIn(page);
    await context.close();
  });

  it("shows the uncertain texts when a request times out, and the service's wait after a refusal", async () => {
    const { page, context } = await openDevice(browser, {
      prepare: async (p) => {
        await p.clock.install();
        await p.route("**/v1/auth/password/recovery/send", (route) =>
          route.fulfill({ json: { ok: true }, contentType: "application/json" }),
        );
        await p.route("**/v1/auth/password/recovery/reset", () => {});
      },
    });
    await openRecovery(page);
    await field(page, "Email").fill("slow@example.test");
    await button(page, "Send recovery code").click();
    await field(page, "Recovery code from email").fill("0123456789abcdef0123456789abcdef");
    await field(page, "New password").fill("new password 1");
    await field(page, "Confirm new password").fill("new password 1");
    await button(page, "Change password and sign out sessions").click();
    await page.clock.runFor(20_500);
    await expect
      .poll(() => alertText(page))
      .toBe("The request timed out. Your password may have been changed; try signing in first.");
    expect(await page.locator(".auth-notice-text").count()).toBe(1);
    await context.close();

    const limited = await openDevice(browser, {
      prepare: (p) =>
        p.route("**/v1/auth/password/recovery/send", (route) =>
          route.fulfill({
            status: 429,
            contentType: "application/json",
            json: { error: { message: "Çok fazla deneme", code: "rate_limited", retry_after: 90 } },
          }),
        ),
    });
    await openRecovery(limited.page);
    await field(limited.page, "Email").fill("busy@example.test");
    await button(limited.page, "Send recovery code").click();
    // The service's code is known: its text comes in the page's language.
    await expect
      .poll(() => alertText(limited.page))
      .toBe("Too many requests. Wait a little and try again. (90 s)");
    await limited.page.getByText(/^Wait (90|89|88) seconds before resending$/).waitFor();
    expect(await button(limited.page, "Send recovery code").isDisabled()).toBe(true);
    await limited.context.close();
  });
});

describe("the sign-in tabs", () => {
  it.each([
    ["en", "ArrowRight", "ArrowLeft"],
    ["ar", "ArrowLeft", "ArrowRight"],
  ])(
    "are a tab list: one tab stop, %s reading order for the arrows, Home and End",
    async (lang, forward, back) => {
      const { page, context } = await openDevice(browser, { lang });
      const list = page.getByRole("tablist").first();
      await list.waitFor();
      const tabs = list.getByRole("tab");
      expect(await tabs.count()).toBe(3);
      const selected = () =>
        page.evaluate(() => {
          const list = document.querySelector('[role="tablist"]') as HTMLElement;
          const chosen = [...list.querySelectorAll('[role="tab"]')].filter(
            (tab) => tab.getAttribute("aria-selected") === "true",
          );
          const panel = document.getElementById(chosen[0]?.getAttribute("aria-controls") ?? "");
          return {
            index: [...list.querySelectorAll('[role="tab"]')].indexOf(chosen[0] as Element),
            count: chosen.length,
            focused: document.activeElement === chosen[0],
            tabStops: list.querySelectorAll('[role="tab"]:not([tabindex="-1"])').length,
            panelNamedByTab: panel?.getAttribute("aria-labelledby") === chosen[0]?.id,
          };
        });
      // A desktop-wide window starts on the QR code.
      expect((await selected()).index).toBe(1);
      await tabs.nth(1).focus();
      const steps: [string, number][] = [
        [forward, 2],
        [forward, 0],
        [back, 2],
        ["Home", 0],
        ["End", 2],
      ];
      for (const [key, index] of steps) {
        await page.keyboard.press(key);
        expect(await selected(), key).toEqual({
          index,
          count: 1,
          focused: true,
          tabStops: 1,
          panelNamedByTab: true,
        });
      }
      await page.locator('input[autocomplete="username"]').waitFor();
      await context.close();
    },
  );
});
