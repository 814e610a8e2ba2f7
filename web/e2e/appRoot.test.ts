import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { HARNESS_PATH } from "./harness/buildHarness";
import { harnessBrowser } from "./harness/harnessBrowser";

const harness = harnessBrowser();

async function open(path: string, prepare?: (page: Page) => Promise<unknown>): Promise<Page> {
  const page = await harness.newPage();
  await prepare?.(page);
  await page.goto(`${harness.origin}${path}`);
  if (path !== "/healthz") await page.waitForSelector("#root *");
  return page;
}

/** Stores values in local storage before the client starts (slot 0, single slot: plain keys). */
const withStorage = (entries: Record<string, string>) => (page: Page) =>
  page.addInitScript((values) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, entries);

async function signedInSession(username: string) {
  const reply = await fetch(`${harness.origin}/v1/test/session`, {
    method: "POST",
    body: JSON.stringify({ username }),
  });
  const body = await reply.json();
  return { ...body, device_id: body.device.id };
}

describe("the client at start", () => {
  it.each([
    ["classic", "classic", "#0B141A"],
    ["velmora", "velmora", "#F4EFE6"],
    ["something else", "velmora", "#F4EFE6"],
  ])("a stored theme %j gives data-theme %s and theme colour %s", async (stored, theme, color) => {
    const page = await open("/web/", withStorage({ "zelk.theme": stored }));
    expect(await page.getAttribute("html", "data-theme")).toBe(theme);
    expect(await page.getAttribute('meta[name="theme-color"]', "content")).toBe(color);
  });

  it.each([
    ["fa-IR", "fa", "rtl"],
    ["EN_gb", "en", "ltr"],
  ])("sets the document language from a stored %j before the client renders", async (stored, lang, dir) => {
    const page = await open("/web/", withStorage({ "zelk.lang": stored }));
    expect(await page.getAttribute("html", "lang")).toBe(lang);
    expect((await page.getAttribute("html", "dir")) ?? "ltr").toBe(dir);
  });

  it("paints a tab of slot 1 in slot 1's language, before any client module runs", async () => {
    const page = await harness.newPage();
    await withStorage({
      "zelk.accounts.v1": JSON.stringify({ active: 0, slots: [0, 1].map((slot) => ({ slot, label: "" })) }),
      "zelk.lang": "en",
      "@acct1/zelk.lang": "ar",
    })(page);
    await page.addInitScript(() => sessionStorage.setItem("zelk.accounts.tab", "1"));
    // Only the classic language script runs: the client's modules never load.
    await page.route(/\.(m?js|tsx?)(\?.*)?$/, (route) =>
      route.request().url().endsWith("/lang-boot.js") ? route.continue() : route.abort(),
    );
    await page.goto(`${harness.origin}/web/`);
    expect(await page.evaluate(() => document.querySelector("#root *"))).toBeNull();
    expect([await page.getAttribute("html", "lang"), await page.getAttribute("html", "dir")]).toEqual([
      "ar",
      "rtl",
    ]);
  });

  it("shows the messenger for a stored session and the operators' sign-in on the admin route", async () => {
    const session = await signedInSession("boot-ada");
    const prepare = withStorage({ "zelk.session": JSON.stringify(session) });
    const messenger = await open("/web/", prepare);
    // The first signed-in start of a profile makes its device keys: on a busy machine that takes seconds.
    await expect
      .poll(() => messenger.textContent("#root"), { timeout: 20_000 })
      .toContain("Your conversations");
    const admin = await open("/admin/", prepare);
    await expect.poll(() => admin.textContent("#root")).toContain("Zelk Operations");
  });

  it("signs out from the messenger: the sign-in screen follows and the refresh token is revoked", async () => {
    const session = await signedInSession("boot-leaving");
    const page = await open("/web/", withStorage({ "zelk.session": JSON.stringify(session) }));
    const logOut = page.getByRole("button", { name: /Log out|Çıkış/ });
    await logOut.waitFor();
    // Booting refreshed the session: the token to revoke is the one stored now.
    const current = await page.evaluate(() => JSON.parse(localStorage.getItem("zelk.session") ?? "{}"));
    expect(current.refresh_token).not.toBe(session.refresh_token);
    await logOut.click();
    await expect.poll(() => page.locator("select.lang-select").count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem("zelk.session"))).toBeNull();
    const stored = await fetch(`${harness.origin}/v1/auth/refresh`, {
      method: "POST",
      body: JSON.stringify({ refresh_token: current.refresh_token }),
    });
    expect(stored.status).toBe(401);
    await page.close();
  });

  it("sends one accepted diagnostics report for two errors within a minute, only with the opt-in", async () => {
    for (const [optIn, expected] of [
      ["true", 1],
      ["false", 0],
    ] as const) {
      // A session of its own per page: a refresh token presented twice counts as stolen at the service.
      const session = await signedInSession(`boot-diag-${optIn}`);
      const statuses: number[] = [];
      const page = await open(
        "/web/",
        withStorage({ "zelk.session": JSON.stringify(session), "zelk.diagnostics.opt-in": optIn }),
      );
      page.on("response", (response) => {
        if (response.url().endsWith("/v1/diagnostics")) statuses.push(response.status());
      });
      await expect.poll(() => page.textContent("#root")).toContain("Your conversations");
      await page.evaluate(() => {
        setTimeout(() => {
          throw new Error("first");
        });
        void Promise.reject(new Error("second"));
      });
      if (expected) await expect.poll(() => statuses).toEqual([204]);
      // Long enough for a second report to arrive if the limit failed.
      await page.waitForTimeout(800);
      expect(statuses).toEqual(expected ? [204] : []);
      // Pages share one profile: an open page would follow the next one's session change.
      await page.close();
    }
  });

  it.each([
    [
      "throwing storages and no database factory",
      () => {
        const deny = () => {
          throw new DOMException("denied", "SecurityError");
        };
        for (const name of ["localStorage", "sessionStorage"])
          Object.defineProperty(window, name, { get: deny });
        Object.defineProperty(window, "indexedDB", { get: () => undefined });
      },
    ],
    [
      "a corrupted registry and session",
      () => {
        localStorage.setItem("zelk.accounts.v1", '{"active":"x","slots":[{"slot":-1},null]');
        localStorage.setItem("zelk.session", "{not json");
        sessionStorage.setItem("zelk.accounts.tab", "NaN");
      },
    ],
  ])("starts without a page error despite %s", async (_case, sabotage) => {
    const errors: string[] = [];
    const page = await open("/web/?acct_uid=%E0%A4%A&guest_call=%00", async (tab) => {
      tab.on("pageerror", (error) => errors.push(error.message));
      await tab.addInitScript(sabotage);
    });
    await expect.poll(() => page.textContent("#root")).toContain("Sign in with your phone");
    expect(errors).toEqual([]);
  });

  it("registers the service worker in a plain browser but never inside the desktop host", async () => {
    const registrations = (page: Page) =>
      page.evaluate(async () => {
        await new Promise((resolve) => setTimeout(resolve, 300));
        return (await navigator.serviceWorker.getRegistrations()).length;
      });
    const raw = await open("/healthz");
    await raw.evaluate(async () => {
      for (const registration of await navigator.serviceWorker.getRegistrations())
        await registration.unregister();
    });
    const desktop = await open("/web/", (page) =>
      page.addInitScript(() => Object.assign(window, { __zelkHost: { invoke: async () => null } })),
    );
    expect(await registrations(desktop)).toBe(0);
    const browser = await open("/web/");
    await expect.poll(() => registrations(browser)).toBe(1);
  });
});

describe("shared UI utilities in the browser", () => {
  it("traps focus in a modal dialog by keyboard and gives it back on Escape", async () => {
    const page = await open(HARNESS_PATH);
    await page.focus("#opener");
    await page.keyboard.press("Enter");
    const focused = () => page.evaluate(() => document.activeElement?.id ?? "");
    await expect.poll(focused).toBe("first");
    expect(await page.getAttribute("#page-header", "inert")).toBe("");
    expect(await page.getAttribute("#page-header", "aria-hidden")).toBe("true");

    for (const [key, expected] of [
      ["Tab", "middle"],
      ["Tab", "last"],
      ["Tab", "first"],
      ["Shift+Tab", "last"],
      ["Shift+Tab", "middle"],
    ]) {
      await page.keyboard.press(key as string);
      expect(await focused()).toBe(expected);
    }

    await page.keyboard.press("Escape");
    await expect.poll(focused).toBe("opener");
    expect(await page.getAttribute("#page-header", "inert")).toBeNull();
    expect(await page.getAttribute("#page-header", "aria-hidden")).toBe("false");
    expect(await page.getAttribute("#already-inert", "inert")).toBe("");
  });

  it("draws a QR code as an image data URL", async () => {
    const page = await open(HARNESS_PATH);
    const url = await page.evaluate(() =>
      (window as unknown as { harness: { qrDataUrl(text: string): Promise<string> } }).harness.qrDataUrl(
        "zelk://add?u=ada",
      ),
    );
    expect(url).toMatch(/^data:image\/png;base64,/);
  });
});
