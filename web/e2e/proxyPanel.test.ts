import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchDevices, openDevice, serviceOrigin } from "./authHelpers";
import { type BundledModule, bundleModule, openWithModule } from "./moduleUnderTest";

type MountModule = typeof import("./harness/proxyPanelMount");
interface HostCall {
  command: string;
  args?: { config?: Record<string, unknown> };
}
declare global {
  interface Window {
    proxyPanelUnderTest?: MountModule;
    hostCalls?: HostCall[];
  }
}

let browser: Browser;
let mount: BundledModule;
beforeAll(async () => {
  [browser, mount] = await Promise.all([
    launchDevices(),
    bundleModule("e2e/harness/proxyPanelMount.ts", { singleFile: true }),
  ]);
});
afterAll(() => browser.close());

/**
 * A stand-in for the desktop host's bridge: it records every call, answers "get_proxy_settings" with
 * `stored`, echoes a saved record (or fails with the host's plain text) and accepts a restart.
 */
function simulatedHost(stored: Record<string, unknown>, saveFailure?: string) {
  return (page: Page) =>
    page.addInitScript(
      ([record, failure]) => {
        window.hostCalls = [];
        (window as unknown as { __zelkHost: unknown }).__zelkHost = {
          invoke: async (command: string, args?: HostCall["args"]) => {
            window.hostCalls?.push({ command, ...(args ? { args } : {}) });
            if (command === "get_proxy_settings") return record;
            if (command === "set_proxy_settings") {
              if (failure) throw failure;
              return args?.config;
            }
            return null;
          },
        };
      },
      [stored, saveFailure] as const,
    );
}

const hostCalls = (page: Page) => page.evaluate(() => window.hostCalls ?? []);
const status = (page: Page) => page.locator(".proxy-status");

async function mountedPanel(compact: boolean, prepare?: (page: Page) => Promise<unknown>, lang = "tr") {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript((code) => localStorage.setItem("zelk.lang", code), lang);
  await prepare?.(page);
  await openWithModule(page, serviceOrigin(), mount, "proxyPanelUnderTest");
  await page.evaluate((isCompact) => window.proxyPanelUnderTest?.mountProxyPanel(isCompact), compact);
  return page;
}

const OFF = { enabled: false, scheme: "socks5", host: "", port: 0, username: "", password: "" };

describe("the proxy panel outside the desktop host", () => {
  it("is absent from the sign-in screen and explains the browser's own proxy in the full form", async () => {
    const { page, context } = await openDevice(browser);
    await page.locator(".auth-card").waitFor();
    expect(await page.locator(".proxy-panel").count()).toBe(0);
    await context.close();

    const full = await mountedPanel(false);
    await expect.poll(() => full.locator(".proxy-panel").textContent()).toContain("Ağ ve Proxy");
    expect(await full.locator(".proxy-panel").textContent()).toContain(
      "Web sürümü tarayıcının veya işletim sisteminin proxy/VPN ayarını kullanır.",
    );
    expect(await full.locator("input").count()).toBe(0);
    await full.context().close();
  });
});

describe("the proxy panel inside a simulated desktop host", () => {
  it("opens from the sign-in screen's button, shows the stored record and the default port", async () => {
    const { page, context } = await openDevice(browser, { prepare: simulatedHost(OFF) });
    const toggle = page.getByRole("button", { name: "Can't connect? Proxy settings" });
    await toggle.click();
    expect(await page.getByLabel("Proxy port", { exact: true }).inputValue()).toBe("1080");
    expect(await page.getByRole("button", { name: "SOCKS5" }).getAttribute("aria-pressed")).toBe("true");
    await toggle.click();
    expect(await page.locator(".proxy-form").count()).toBe(0);
    await context.close();

    const enabled = { ...OFF, enabled: true, host: "10.1.1.1", port: 8080, scheme: "http" };
    const second = await openDevice(browser, { prepare: simulatedHost(enabled) });
    await second.page.getByRole("button", { name: "Proxy on · settings" }).click();
    expect(await second.page.getByLabel("Proxy server", { exact: true }).inputValue()).toBe("10.1.1.1");
    expect(await second.page.getByRole("button", { name: "HTTP" }).getAttribute("aria-pressed")).toBe("true");
    await second.context.close();
  });

  it("refuses invalid hosts and ports with their texts before calling the host", async () => {
    const page = await mountedPanel(true, simulatedHost(OFF));
    await page.getByRole("button", { name: "Bağlanamıyor musun? Proxy ayarları" }).click();
    await page.getByLabel("Proxy kullan", { exact: true }).check();
    const host = page.getByLabel("Proxy sunucusu", { exact: true });
    const port = page.getByLabel("Proxy portu", { exact: true });
    const cases: [string, string, string][] = [
      ["", "1080", "Proxy sunucu adresi geçersiz"],
      ["proxy .example", "1080", "Proxy sunucu adresi geçersiz"],
      ["user@proxy", "1080", "Proxy sunucu adresi geçersiz"],
      ["proxy/path", "1080", "Proxy sunucu adresi geçersiz"],
      ["proxy.example", "", "Proxy portu 1-65535 arasında olmalıdır"],
      ["proxy.example", "0", "Proxy portu 1-65535 arasında olmalıdır"],
      ["proxy.example", "65536", "Proxy portu 1-65535 arasında olmalıdır"],
    ];
    for (const [hostText, portText, expected] of cases) {
      await host.fill(hostText);
      await port.fill(portText);
      await page.getByRole("button", { name: "Kaydet" }).click();
      expect(await status(page).textContent(), `${hostText}:${portText}`).toBe(expected);
    }
    await port.fill("80a8x0123");
    expect(await port.inputValue()).toBe("80801");
    expect((await hostCalls(page)).map((call) => call.command)).not.toContain("set_proxy_settings");
    await page.context().close();
  });

  it("saves a normalised record, offers the restart and asks the host for it", async () => {
    const page = await mountedPanel(false, simulatedHost(OFF));
    expect(await page.locator(".proxy-label").textContent()).toBe("Ağ ve Proxy (SOCKS5 / HTTP)");
    expect(await page.locator(".proxy-toggle").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Şimdi yeniden başlat" }).count()).toBe(0);
    await page.getByLabel("Proxy kullan", { exact: true }).check();
    await page.getByRole("button", { name: "HTTP" }).click();
    await page.getByLabel("Proxy sunucusu", { exact: true }).fill("  10.0.0.2 ");
    await page.getByLabel("Proxy portu", { exact: true }).fill("3128");
    await page.getByLabel("Proxy kullanıcı adı", { exact: true }).fill(" ada ");
    await page.getByLabel("Proxy parolası", { exact: true }).fill("s3cret");
    await page.getByRole("button", { name: "Kaydet" }).click();
    await expect
      .poll(() => status(page).textContent())
      .toBe("Proxy kaydedildi. Yeni ayarın geçerli olması için uygulamayı yeniden başlatın.");
    const saved = (await hostCalls(page)).find((call) => call.command === "set_proxy_settings");
    expect(saved?.args?.config).toEqual({
      enabled: true,
      scheme: "http",
      host: "10.0.0.2",
      port: 3128,
      username: " ada ",
      password: "s3cret",
    });
    await page.getByRole("button", { name: "Şimdi yeniden başlat" }).click();
    await expect.poll(async () => (await hostCalls(page)).at(-1)?.command).toBe("restart_for_proxy");

    await page.getByLabel("Proxy kullan", { exact: true }).uncheck();
    await page.getByRole("button", { name: "Kaydet" }).click();
    await expect
      .poll(() => status(page).textContent())
      .toBe("Proxy kapatıldı. Değişikliğin geçerli olması için uygulamayı yeniden başlatın.");
    await page.context().close();
  });

  it("shows a fixed text when the host refuses the save and lets the user save again", async () => {
    const page = await mountedPanel(false, simulatedHost(OFF, "Proxy ayarı yazılamadı: disk full"));
    await page.getByLabel("Proxy kullan", { exact: true }).check();
    await page.getByLabel("Proxy sunucusu", { exact: true }).fill("127.0.0.1");
    const save = page.getByRole("button", { name: "Kaydet" });
    await save.click();
    await expect.poll(() => status(page).textContent()).toBe("Proxy kaydedilemedi");
    expect(await save.isEnabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Şimdi yeniden başlat" }).count()).toBe(0);
    await page.context().close();
  });

  it("says why when the desktop's keyring refuses the password", async () => {
    const refused =
      "Proxy parolası anahtarlığa kaydedilemedi: The name org.freedesktop.secrets was not provided";
    const page = await mountedPanel(false, simulatedHost(OFF, refused));
    await page.getByLabel("Proxy kullan", { exact: true }).check();
    await page.getByLabel("Proxy sunucusu", { exact: true }).fill("127.0.0.1");
    await page.getByLabel("Proxy parolası", { exact: true }).fill("pw");
    await page.getByRole("button", { name: "Kaydet" }).click();
    await expect
      .poll(() => status(page).textContent())
      .toBe(
        "Proxy parolası sistem anahtarlığına kaydedilemedi. Parolasız kaydedebilir ya da anahtarlığı açıp yeniden deneyebilirsin.",
      );
    await page.context().close();
  });
});

describe("the proxy panel on an English page", () => {
  const enableWith =
    (host: string, port: string, password = "") =>
    async (page: Page) => {
      await page.locator(".proxy-check input").check();
      const [hostField, portField, , passwordField] = await page.locator(".proxy-input").all();
      await hostField?.fill(host);
      await portField?.fill(port);
      await passwordField?.fill(password);
      await page.locator(".proxy-save").click();
    };
  const text = (selector: string) => (page: Page) =>
    page
      .locator(selector)
      .allTextContents()
      .then((texts) => texts.join(" | "));
  const attribute = (name: string) => (page: Page) =>
    page
      .locator(".proxy-input")
      .evaluateAll((inputs, attr) => inputs.map((input) => input.getAttribute(attr)).join(" | "), name);
  const keyringRefusal =
    "Proxy parolası anahtarlığa kaydedilemedi: The name org.freedesktop.secrets was not provided";
  const host = simulatedHost(OFF);
  const saveValid = enableWith("10.0.0.2", "3128");

  // The panel is found by its structure, not its texts, so a text still in Turkish fails at once.
  it.each<
    [
      string,
      ((page: Page) => Promise<unknown>) | undefined,
      ((page: Page) => Promise<void>) | undefined,
      (page: Page) => Promise<string>,
      string,
    ]
  >([
    ["the browser's card title", undefined, undefined, text(".proxy-label"), "Network and proxy"],
    [
      "the browser's card hint",
      undefined,
      undefined,
      text(".proxy-hint"),
      "The web version uses the proxy or VPN setting of your browser or operating system. The in-app SOCKS5/HTTP proxy setting is available in the desktop, Android and iOS apps.",
    ],
    ["the host panel's title", host, undefined, text(".proxy-label"), "Network and proxy (SOCKS5 / HTTP)"],
    [
      "the form's own texts",
      host,
      undefined,
      text(".proxy-check span, .proxy-form .proxy-hint, .proxy-save"),
      "Use a proxy | Messages, the session and file uploads go through the proxy. Voice and video calls use TURN over TLS to get past firewalls. | Save",
    ],
    [
      "the fields' names",
      host,
      undefined,
      attribute("aria-label"),
      "Proxy server | Proxy port | Proxy user name | Proxy password",
    ],
    [
      "the fields' placeholders",
      host,
      undefined,
      attribute("placeholder"),
      "Server (e.g. 127.0.0.1) | Port (e.g. 1080) | User name (optional) | Password (optional)",
    ],
    [
      "an invalid host",
      host,
      enableWith("proxy example", "1080"),
      text(".proxy-status"),
      "The proxy server address is not valid",
    ],
    [
      "an invalid port",
      host,
      enableWith("proxy.example", "0"),
      text(".proxy-status"),
      "The proxy port must be between 1 and 65535",
    ],
    [
      "a saved proxy",
      host,
      saveValid,
      text(".proxy-status"),
      "Proxy saved. Restart the app for the new setting to take effect.",
    ],
    ["the restart offer", host, saveValid, text(".proxy-restart"), "Restart now"],
    [
      "a save the host refuses",
      simulatedHost(OFF, "Proxy ayarı yazılamadı: disk full"),
      enableWith("127.0.0.1", "1080"),
      text(".proxy-status"),
      "The proxy could not be saved",
    ],
    [
      "a password the keyring refuses",
      simulatedHost(OFF, keyringRefusal),
      enableWith("127.0.0.1", "1080", "pw"),
      text(".proxy-status"),
      "The proxy password could not be kept in the system keyring. Save without a password, or unlock the keyring and try again.",
    ],
  ])("shows %s in English", async (_, prepare, act, read, expected) => {
    const page = await mountedPanel(false, prepare, "en");
    await page.locator(".proxy-panel").waitFor();
    // Acting waits for the stored record, which enables the form.
    if (act) {
      await page.locator(".proxy-save:enabled").waitFor();
      await act(page);
    }
    await expect.poll(() => read(page), { timeout: 10_000 }).toBe(expected);
    await page.context().close();
  });
});
