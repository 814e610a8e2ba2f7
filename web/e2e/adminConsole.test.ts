import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  button,
  field,
  launchDevices,
  serviceCall,
  serviceOrigin,
  testSession,
  totpNow,
  uniqueName,
} from "./authHelpers";

let browser: Browser;
beforeAll(async () => {
  browser = await launchDevices();
});
afterAll(() => browser.close());

const csrf = { "X-Admin-CSRF": "1" };

/** The service's own time: one-time codes are checked against it. */
async function serviceNow(): Promise<number> {
  const { now } = await serviceCall<{ now: string }>("/v1/test/auth/clock", { advance_seconds: 0 });
  return Date.parse(now);
}

/** A new administrator account: its name, password and one-time-code secret. */
async function newAdministrator() {
  const username = uniqueName("ops");
  const password = "operator password 1";
  const { totp_secret } = await serviceCall<{ totp_secret: string }>("/v1/test/admin", {
    username,
    password,
  });
  return { username, password, secret: totp_secret };
}

/** A second operator working through the service directly, with its own administrator session. */
async function operatorSession() {
  const admin = await newAdministrator();
  const reply = await fetch(`${serviceOrigin()}/v1/auth/admin/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...csrf },
    body: JSON.stringify({
      username: admin.username,
      password: admin.password,
      totp: totpNow(admin.secret, await serviceNow()),
    }),
  });
  const body = (await reply.json()) as { access_token: string };
  const call = async (method: string, path: string, payload?: unknown) => {
    const answer = await fetch(`${serviceOrigin()}${path}`, {
      method,
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${body.access_token}`, ...csrf },
      body: payload === undefined ? null : JSON.stringify(payload),
    });
    return { status: answer.status, body: await answer.json() };
  };
  return { ...admin, call };
}

/** Signs an administrator in on the console route and waits for the desk. */
async function openConsole(lang = "en") {
  const admin = await newAdministrator();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript((language) => localStorage.setItem("zelk.lang", language), lang);
  await page.goto(`${serviceOrigin()}/admin/`);
  await field(page, "Username or email").fill(admin.username);
  await field(page, "Password").fill(admin.password);
  await button(page, "Continue").click();
  await field(page, "Verification code").fill(totpNow(admin.secret, await serviceNow()));
  await button(page, "Continue").click();
  await page.locator(".desk-layout").waitFor();
  return { context, page, admin };
}

async function openIncident(code: string) {
  return serviceCall<{ id: string }>("/v1/test/admin/incident", { code, check_id: code.toLowerCase() });
}

const card = (page: Page, id: string) => page.locator(`[data-incident="${id}"]`);
const panel = (page: Page) => page.locator(".desk-panel");
const panelMessage = (page: Page) => panel(page).locator("[data-message]");

describe("the operators' console", () => {
  it("shows the service's live health and keeps the desk's page title", async () => {
    const { page, context } = await openConsole();
    expect(await page.title()).toBe("Operations · Zelk");
    await page.locator("[data-verdict]").waitFor();
    // The service's own store check, and this browser's own call of the health path.
    await page.locator('[data-check="store"] .desk-ok').waitFor({ state: "attached" });
    await page.locator('[data-check="browser_healthz"] .desk-ok').waitFor({ state: "attached" });
    // The whole socket path, answered by the service's own acknowledgement.
    await page.locator('[data-check="browser_wss"] .desk-ok').waitFor({ state: "attached" });
    await page.locator('[data-source="health"] .desk-ok').waitFor();
    expect(await page.locator('meta[name="robots"]').getAttribute("content")).toBe("noindex, nofollow");
    // The administrator's own two-step verification is on: the rail offers to turn it off with a code.
    await page.getByRole("heading", { name: "Two-step verification" }).waitFor();
    expect(await button(page, "Turn off").isDisabled()).toBe(true);

    // The tabs move with the arrow keys and take the focus with them.
    await page.getByRole("tab", { name: "Health" }).focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Logs");
    expect(await page.getByRole("tab", { name: "Logs" }).getAttribute("aria-selected")).toBe("true");

    // At 390 px the desk stacks its rail above the dashboard instead of scrolling sideways.
    await page.setViewportSize({ width: 390, height: 800 });
    await page.getByRole("tab", { name: "Health" }).click();
    await page.locator("[data-verdict]").waitFor();
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(390);
    await context.close();
  });

  it("reads the delivery, recent problems, logs and daily figures from the service", async () => {
    const { page, context } = await openConsole();
    await page.locator("[data-verdict]").waitFor();
    // The desk signed in just now, so today's sign-ups are at least one.
    await page.locator("[data-delivery]").waitFor();
    await page.getByRole("heading", { name: "Recent problems" }).waitFor();
    await page.getByText("Runtime details").click();
    await page.locator(".desk-facts dd", { hasText: "local" }).first().waitFor();
    // Copied diagnostics carry states and codes, never a check's detail.
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: serviceOrigin() });
    await button(page, "Copy diagnostics").click();
    await button(page, "Copied").waitFor();
    const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
    expect(copied.health.checks.map((check: { id: string }) => check.id)).toContain("browser_wss");
    expect(JSON.stringify(copied)).not.toContain('"detail"');
    // Alerts ask for permission and then watch the health tab.
    await context.grantPermissions(["notifications"], { origin: serviceOrigin() });
    await button(page, "Alerts off").click();
    await page.getByText("Alerts work only while this page stays open.").waitFor();
    expect(await button(page, "Alerts on").getAttribute("aria-pressed")).toBe("true");
    // The source strip says how long ago each source last answered.
    expect(await page.locator('[data-source="health"]').textContent()).toMatch(/ · (now|\d+ seconds? ago)$/);

    await page.getByRole("tab", { name: "Logs" }).click();
    const week = page.getByRole("button", { name: "7 days", exact: true });
    await week.click();
    await expect.poll(() => week.getAttribute("aria-pressed")).toBe("true");
    await page.locator("#desk-events-code").selectOption("BOOT");
    await page.locator("[data-event] td", { hasText: "BOOT" }).first().waitFor();
    expect(await page.locator("[data-events-summary]").textContent()).toMatch(/^\d+ of \d+ events/);

    await page.getByRole("tab", { name: "Product" }).click();
    const today = new Date().toISOString().slice(0, 10);
    await page.locator("[data-series] th", { hasText: today }).waitFor();
    const chart = page.getByRole("img", { name: /^Messages per day\./ });
    expect(await chart.getAttribute("aria-label")).toContain(`${today.slice(5)}: `);
    await context.close();
  });

  it("follows a user's live connection from connected to a normal close", async () => {
    const member = await testSession(uniqueName("online"));
    const username = member.user.username as string;
    const { page, context } = await openConsole();
    const ticket = await fetch(`${serviceOrigin()}/v1/ws/ticket`, {
      method: "POST",
      headers: { Authorization: `Bearer ${member.access_token}` },
    }).then((reply) => reply.json() as Promise<{ ticket: string }>);
    const address = `${serviceOrigin().replace(/^http/, "ws")}/v1/ws?ticket=${encodeURIComponent(ticket.ticket)}`;
    await page.evaluate(
      (url) =>
        new Promise<void>((resolve) => {
          const socket = new WebSocket(url, "zelk.pb");
          (window as unknown as { memberSocket: WebSocket }).memberSocket = socket;
          socket.onopen = () => resolve();
        }),
      address,
    );
    const monitor = page.locator(".desk-connections");
    const row = monitor.locator("tr", { hasText: `@${username}` });
    await button(page, "Şimdi yenile").click();
    await row.getByText("Bağlı", { exact: true }).waitFor();
    await monitor.locator("[data-connection-state]", { hasText: "Güncel" }).waitFor();

    await page.evaluate(() => (window as unknown as { memberSocket: WebSocket }).memberSocket.close(1000));
    await expect
      .poll(async () => {
        await button(page, "Şimdi yenile").click();
        return row.textContent();
      })
      .toContain("Normal kapanış / uygulamadan ayrılma");
    expect(await row.textContent()).toContain("Bağlı değil");

    // The search narrows the table to the device's platform or name, in Turkish lower case.
    await monitor.getByRole("searchbox").fill("kimse-yok");
    await monitor.getByText("Bu kapsam ve filtrede bağlantı kaydı yok.", { exact: false }).waitFor();
    await context.close();
  });

  it("handles an incident by keyboard and records each step", async () => {
    const code = uniqueName("E2E_").toUpperCase();
    const { id } = await openIncident(code);
    const { page, context, admin } = await openConsole();
    await card(page, id).waitFor();
    await card(page, id).getByRole("button", { name: "Acknowledge" }).click();
    await card(page, id).getByText("Acknowledged").waitFor();

    await card(page, id).getByRole("button", { name: "Manage incident" }).click();
    await panel(page).getByRole("button", { name: "Assign to me" }).click();
    await panelMessage(page).getByText("Saved").waitFor();
    await card(page, id).getByText(`@${admin.username}`).waitFor();

    const note = field(page, "Note");
    await note.focus();
    await page.keyboard.type("Restarted the store ‮ override");
    expect(await panel(page).getByRole("button", { name: "Add note" }).isDisabled()).toBe(true);
    await note.fill("Restarted the store");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Add note");
    await page.keyboard.press("Enter");
    await panel(page).locator(".desk-note", { hasText: "Restarted the store" }).waitFor();
    const history = await panel(page).locator(".desk-audit li").allTextContents();
    expect(history.map((entry) => entry.split(" · ")[0])).toEqual([
      `@${admin.username}`,
      `@${admin.username}`,
      `@${admin.username}`,
    ]);
    await context.close();
  });

  it("refuses a change made on a revision another operator has moved past", async () => {
    const code = uniqueName("E2E_").toUpperCase();
    const { id } = await openIncident(code);
    const { page, context } = await openConsole();
    await card(page, id).getByRole("button", { name: "Manage incident" }).click();
    await field(page, "Note").waitFor();

    const other = await operatorSession();
    const seen = (await other.call("GET", `/v1/admin/incidents/${id}`)).body.detail.incident.revision;
    const moved = await other.call("POST", `/v1/admin/incidents/${id}/actions`, {
      request_id: crypto.randomUUID(),
      revision: seen,
      kind: "note",
      note: "taken by the other operator",
    });
    expect(moved.status).toBe(200);

    await field(page, "Note").fill("my stale note");
    await panel(page).getByRole("button", { name: "Add note" }).click();
    await panelMessage(page).getByText("The incident changed meanwhile").waitFor();
    expect(await panel(page).getByText("The incident could not be loaded.").count()).toBe(1);
    await panel(page).getByRole("button", { name: "Load current state" }).click();
    await panel(page).locator(".desk-note", { hasText: "taken by the other operator" }).waitFor();
    expect(await panel(page).locator(".desk-note", { hasText: "my stale note" }).count()).toBe(0);
    await context.close();
  });

  it("retries an action whose reply was lost as the same action, applied once", async () => {
    const code = uniqueName("E2E_").toUpperCase();
    const { id } = await openIncident(code);
    const { page, context } = await openConsole();
    await card(page, id).getByRole("button", { name: "Manage incident" }).click();
    await field(page, "Note").fill("checked the disks");
    await serviceCall("/v1/test/admin/drop-replies", { count: 1 });
    await panel(page).getByRole("button", { name: "Add note" }).click();
    const retry = panel(page).getByRole("button", { name: "Safely retry the same action" });
    await retry.waitFor();
    // While the outcome is unknown no other action starts.
    expect(await panel(page).getByRole("button", { name: "Assign to me" }).isDisabled()).toBe(true);
    await retry.click();
    await panelMessage(page).getByText("Saved").waitFor();
    await panel(page).locator(".desk-note", { hasText: "checked the disks" }).waitFor();
    expect(await panel(page).locator(".desk-note", { hasText: "checked the disks" }).count()).toBe(1);
    await context.close();
  });

  it("restricts an account, which ends the account's sessions", async () => {
    const member = await testSession(uniqueName("member"));
    const username = member.user.username as string;
    const { page, context } = await openConsole();
    await field(page, "Username").fill(`@${username}`);
    await button(page, "Look up").click();
    await page.locator(`[data-account="${username}"]`).waitFor();
    await field(page, "Reason").fill("spam reports from several users");
    await field(page, `Type ${username} to confirm`).fill(username.toUpperCase());
    expect(await button(page, "Review").isDisabled()).toBe(true);
    await field(page, `Type ${username} to confirm`).fill(username);
    await button(page, "Review").click();
    await page.locator(".desk-review").getByText(`@${username}`).waitFor();
    await button(page, "Apply").click();
    await page.locator(".desk-card [data-message]").getByText("Saved").waitFor();
    await page.locator(".desk-audit").getByText("spam reports from several users").waitFor();

    const refused = await fetch(`${serviceOrigin()}/v1/conversations`, {
      headers: { Authorization: `Bearer ${member.access_token}` },
    });
    expect(refused.status).toBe(401);
    await context.close();
  });
});
