import type { Page, Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import type { Session, SessionStore } from "../src/session/sessionStore";
import { testSession } from "./authHelpers";
import { launchChromium, type TestBrowser } from "./browser";
import { type BundledModule, bundleModule } from "./moduleUnderTest";

declare global {
  interface Window {
    sessionHarness?: {
      store: SessionStore;
      starts: number;
      retries: { armed: number };
      signIn: typeof import("../src/session");
      serviceApi: typeof import("../src/api/catalogue").serviceApi;
      ensureIdentity: typeof import("../src/crypto/identity/identity").ensureIdentity;
    };
  }
}

const HARNESS = "/e2e-session/";
const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>session</title></head>
<body><script type="module" src="${HARNESS}harness.js"></script></body></html>`;
const PENDING_KEY = "zelk.pendingLogouts.v1";

let chromium: TestBrowser;
let harness: BundledModule;
let serviceUrl: string;
beforeAll(async () => {
  serviceUrl = inject("serviceUrl");
  [chromium, harness] = await Promise.all([
    launchChromium(),
    bundleModule("e2e/harness/sessionHarness.ts", { singleFile: true }),
  ]);
  const origin = new URL(serviceUrl).origin;
  await chromium.context.route(`${origin}${HARNESS}**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === `${HARNESS}harness.js`)
      return route.fulfill({ contentType: "text/javascript", body: harness.entry });
    return route.fulfill({ contentType: "text/html", body: PAGE });
  });
  for (const [path, body] of harness.files) {
    await chromium.context.route(`${origin}${path}`, (route) =>
      route.fulfill({
        contentType: "text/javascript",
        body: typeof body === "string" ? body : Buffer.from(body),
      }),
    );
  }
});
afterAll(() => chromium.close());

const opened: Page[] = [];
const routed: string[] = [];
afterEach(async () => {
  for (const page of opened.splice(0)) await page.close();
  for (const url of routed.splice(0)) await chromium.context.unroute(url);
  const raw = await rawPage();
  await raw.evaluate(async () => {
    localStorage.clear();
    for (const info of await indexedDB.databases()) if (info.name) indexedDB.deleteDatabase(info.name);
  });
  await raw.close();
});

/** A page of the origin that runs no client code, for arranging storage before the tabs start. */
async function rawPage(): Promise<Page> {
  const page = await chromium.context.newPage();
  await page.goto(new URL("/healthz", serviceUrl).href);
  return page;
}

async function seed(entries: Record<string, unknown>): Promise<void> {
  const raw = await rawPage();
  await raw.evaluate((values) => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, JSON.stringify(value));
  }, entries);
  await raw.close();
}

/** Takes over a service operation for this test only. */
async function intercept(path: string, handler: (route: Route) => Promise<void> | void): Promise<string> {
  const url = new URL(path, serviceUrl).href;
  routed.push(url);
  await chromium.context.route(url, handler);
  return url;
}

const newSession = (username: string): Promise<Session> =>
  testSession(`${username}-${Date.now()}-${Math.random().toString(36).slice(2, 6)}`);

async function refreshesOf(session: Session): Promise<number> {
  const reply = await fetch(new URL(`/v1/test/devices/${session.device_id}/refreshes`, serviceUrl));
  return (await reply.json()).refreshes;
}

/** Whether the service still accepts a refresh token (spending it when it does). */
async function serviceAccepts(refreshToken: string): Promise<boolean> {
  const reply = await fetch(new URL("/v1/auth/refresh", serviceUrl), {
    method: "POST",
    body: JSON.stringify({ refresh_token: refreshToken }),
  });
  return reply.ok;
}

async function openTab(prepare?: (page: Page) => Promise<unknown>, waitForBoot = true): Promise<Page> {
  const page = await chromium.context.newPage();
  opened.push(page);
  await prepare?.(page);
  await page.goto(new URL(HARNESS, serviceUrl).href);
  await page.waitForFunction(() => window.sessionHarness !== undefined);
  if (waitForBoot) await booted(page);
  return page;
}

const booted = (page: Page) =>
  page.waitForFunction(() => window.sessionHarness?.store.getState().booting === false);

const stateOf = (page: Page) =>
  page.evaluate(() => {
    const harness = window.sessionHarness;
    const { session, booting, error } = harness?.store.getState() ?? {};
    return { session: session ?? null, booting, error, starts: harness?.starts };
  });

const storedIn = (page: Page) =>
  page.evaluate((key) => {
    const text = localStorage.getItem(key);
    return text ? (JSON.parse(text) as Session) : null;
  }, "zelk.session");

describe("two tabs of one account", () => {
  it("started together spend exactly one refresh; the other tab adopts it", async () => {
    const account = await newSession("together");
    await seed({ "zelk.session": account });
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    await intercept("/v1/auth/refresh", async (route) => {
      await gate;
      await route.continue();
    });

    const [first, second] = await Promise.all([openTab(undefined, false), openTab(undefined, false)]);
    // Both tabs read the stored session: one holds the refresh lock, the other waits for it.
    await first.waitForFunction(async () => {
      const { held = [], pending = [] } = await navigator.locks.query();
      return (
        held.filter((lock) => lock.name === "zelk.session.refresh").length === 1 &&
        pending.filter((lock) => lock.name === "zelk.session.refresh").length === 1
      );
    });
    release();
    await Promise.all([booted(first), booted(second)]);

    const [one, two] = [await stateOf(first), await stateOf(second)];
    expect(await refreshesOf(account)).toBe(1);
    expect(one.session?.refresh_token).not.toBe(account.refresh_token);
    expect(two.session).toEqual(one.session);
    expect(await storedIn(first)).toEqual(one.session);
  });

  it("sign-out in one tab signs out the other without a reload; a refresh in one only updates the other", async () => {
    await seed({ "zelk.session": await newSession("signout") });
    const first = await openTab();
    const second = await openTab();

    const refreshed = await second.evaluate(() => window.sessionHarness?.store.getState().refresh());
    await first.waitForFunction(
      (token) => window.sessionHarness?.store.getState().session?.refresh_token === token,
      refreshed?.refresh_token,
    );

    await first.evaluate(() => window.sessionHarness?.store.getState().logout());
    await second.waitForFunction(() => window.sessionHarness?.store.getState().session === null);
    expect(await stateOf(second)).toMatchObject({ session: null, booting: false, starts: 1 });
    expect(await stateOf(first)).toMatchObject({ session: null, error: null, starts: 1 });
    expect(await serviceAccepts(refreshed?.refresh_token ?? "")).toBe(false);
    expect(await first.evaluate((key) => localStorage.getItem(key), PENDING_KEY)).toBeNull();
  });

  it("a sign-in as another user in the second tab reloads the first into that account", async () => {
    await seed({ "zelk.session": await newSession("first-user") });
    const first = await openTab();
    const second = await openTab();
    const other = await newSession("second-user");

    await second.evaluate((session) => window.sessionHarness?.store.getState().applySession(session), other);
    await first.waitForFunction(() => window.sessionHarness?.starts === 2);
    await booted(first);
    const state = await stateOf(first);
    expect(state.session?.user.id).toBe(other.user.id);
    expect((await stateOf(second)).starts).toBe(1);
  });
});

describe("sign-out and start without the network", () => {
  it("an offline start keeps the stored session and retries every 60 s until the service answers", async () => {
    const account = await newSession("offline");
    await seed({ "zelk.session": account });
    let attempts = 0;
    let online = false;
    await intercept("/v1/auth/refresh", (route) => {
      attempts++;
      return online ? route.continue() : route.abort("internetdisconnected");
    });
    const page = await openTab((tab) => tab.clock.install());

    expect(await stateOf(page)).toMatchObject({
      booting: false,
      session: { refresh_token: account.refresh_token },
    });
    expect(attempts).toBe(1);
    const retryArmed = (count: number) =>
      page.waitForFunction((armed) => window.sessionHarness?.retries.armed === armed, count);
    for (const attempt of [2, 3, 4]) {
      await retryArmed(attempt - 1);
      await page.clock.fastForward(59_000);
      expect(attempts).toBe(attempt - 1);
      if (attempt === 4) online = true;
      await page.clock.fastForward(1_000);
      await expect.poll(() => attempts).toBe(attempt);
    }
    await page.waitForFunction(
      (old) => window.sessionHarness?.store.getState().session?.refresh_token !== old,
      account.refresh_token,
    );
    await page.clock.fastForward(120_000);
    expect(attempts).toBe(4);
    expect(await refreshesOf(account)).toBe(1);
  });

  it("a logout queued while offline is revoked when the window comes back online", async () => {
    const account = await newSession("queued");
    await seed({ [PENDING_KEY]: [{ refreshToken: account.refresh_token, queuedAtMs: Date.now() }] });
    let refused = 0;
    const logoutRoute = await intercept("/v1/auth/logout", (route) => {
      refused++;
      return route.abort("internetdisconnected");
    });
    const page = await openTab();
    await expect.poll(() => refused).toBe(1);
    expect(await page.evaluate((key) => localStorage.getItem(key), PENDING_KEY)).not.toBeNull();

    await chromium.context.unroute(logoutRoute);
    await chromium.context.setOffline(true);
    await chromium.context.setOffline(false);
    await page.waitForFunction((key) => localStorage.getItem(key) === null, PENDING_KEY);
    expect(await serviceAccepts(account.refresh_token)).toBe(false);
  });

  it("a stored session whose refresh token is queued for logout is discarded at start", async () => {
    const account = await newSession("discarded");
    await seed({
      "zelk.session": account,
      [PENDING_KEY]: [{ refreshToken: account.refresh_token, queuedAtMs: Date.now() }],
    });
    const page = await openTab();
    expect(await stateOf(page)).toMatchObject({ session: null, booting: false });
    expect(await storedIn(page)).toBeNull();
    expect(await refreshesOf(account)).toBe(0);
    await page.waitForFunction((key) => localStorage.getItem(key) === null, PENDING_KEY);
    expect(await serviceAccepts(account.refresh_token)).toBe(false);
  });
});

describe("keys after a new session", () => {
  /** The identity key the service holds for the device, read with the tab's stored session. */
  async function publishedIdentity(page: Page): Promise<string | undefined> {
    const session = await storedIn(page);
    const reply = await fetch(new URL(`/v1/keys/${session?.user.id}/devices`, serviceUrl), {
      headers: { Authorization: `Bearer ${session?.access_token}` },
    });
    const { devices } = (await reply.json()) as { devices: { device_id: string; identity_pubkey: string }[] };
    return devices.find((device) => device.device_id === session?.device_id)?.identity_pubkey;
  }

  it("publishes the identity at start, and a new one when the service asks for a rotation", async () => {
    const account = await newSession("rotation");
    await seed({ "zelk.session": account });
    const page = await openTab();
    const first = await publishedIdentity(page);
    expect(first).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    await page.reload();
    await booted(page);
    expect(await publishedIdentity(page)).toBe(first);

    const asked = await fetch(new URL(`/v1/test/devices/${account.device_id}/rotate-identity`, serviceUrl), {
      method: "POST",
    });
    expect(asked.ok).toBe(true);
    await page.reload();
    await booted(page);
    const second = await publishedIdentity(page);
    expect(second).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(second).not.toBe(first);
  });
});

describe("sign-in operations against the local service", () => {
  async function emailCode(email: string): Promise<string> {
    const reply = await fetch(new URL("/v1/auth/email/send", serviceUrl), {
      method: "POST",
      body: JSON.stringify({ email }),
    });
    return (await reply.json()).dev_code;
  }

  it("registers with an e-mail code, signs out, and signs in again with the password", async () => {
    const username = `reg${Date.now().toString(36)}`;
    const email = `${username}@example.test`;
    const code = await emailCode(email);
    const page = await openTab();
    const registered = await page.evaluate(
      async ([name, mail, emailCode]) => {
        const store = window.sessionHarness?.store;
        await store?.getState().register(name, "correct horse", "Reg", mail, emailCode);
        return store?.getState().session;
      },
      [username, email, code] as const,
    );
    expect(registered?.user).toMatchObject({ username, email });
    expect(await storedIn(page)).toEqual(registered);

    await page.evaluate(() => window.sessionHarness?.store.getState().logout());
    expect(await storedIn(page)).toBeNull();

    const failed = await page.evaluate(async (name) => {
      const store = window.sessionHarness?.store;
      await store
        ?.getState()
        .login(name, "wrong password")
        .catch(() => undefined);
      return store?.getState().error;
    }, username);
    expect(failed).toBeTruthy();

    const again = await page.evaluate(async (name) => {
      const store = window.sessionHarness?.store;
      await store?.getState().login(name, "correct horse");
      return store?.getState();
    }, username);
    expect(again?.error).toBeNull();
    expect(again?.session?.user.id).toBe(registered?.user.id);
    expect(again?.session?.device_id).not.toBe(registered?.device_id);
  });

  it("links a new device by QR code, approved with a step-up proof by a signed-in device", async () => {
    const username = `qr${Date.now().toString(36)}`;
    const email = `${username}@example.test`;
    const code = await emailCode(email);
    const reply = await fetch(new URL("/v1/auth/register", serviceUrl), {
      method: "POST",
      body: JSON.stringify({
        username,
        password: "correct horse",
        display_name: "Q",
        email,
        email_code: code,
        identity_pubkey: Buffer.alloc(32, 7).toString("base64"),
        platform: "android",
        device_name: "Android Zelk",
      }),
    });
    const signedIn = await reply.json();
    const approver = {
      access_token: signedIn.access_token,
      refresh_token: signedIn.refresh_token,
      user: signedIn.user,
      device_id: signedIn.device.id,
    };

    const page = await openTab();
    const outcome = await page.evaluate(async (session) => {
      const harness = window.sessionHarness;
      if (!harness) throw new Error("no harness");
      const { signIn } = harness;
      const link = await signIn.createLinkCode();
      const scanned = signIn.parseLinkPayload(link.payload);
      // The approving device's own storage is not this page's; its token goes to the operation directly.
      const stepUp = await fetch("/v1/auth/step-up", {
        method: "POST",
        headers: { Authorization: `Bearer ${session.access_token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ password: "correct horse" }),
      }).then((answer) => answer.json());
      const withoutProof = await signIn
        .approveLinkCode(session.access_token, scanned.id, scanned.secret, scanned.identityPubkey)
        .then(
          () => "approved",
          (error: { code?: string }) => error.code,
        );
      await signIn.approveLinkCode(
        session.access_token,
        scanned.id,
        scanned.secret,
        scanned.identityPubkey,
        stepUp.step_up_token,
      );
      const status = await signIn.pollLinkCode(link.id, link.secret);
      const ownKey = (await harness.ensureIdentity()).publicKey;
      const trusted = signIn.linkReplyTrusted(status, ownKey);
      if (trusted && status.access_token && status.refresh_token && status.user && status.device_id) {
        harness.store.getState().applySession({
          access_token: status.access_token,
          refresh_token: status.refresh_token,
          user: status.user,
          device_id: status.device_id,
        });
      }
      return {
        withoutProof,
        status: status.status,
        trusted,
        keyInPayload: scanned.identityPubkey === ownKey,
        session: harness.store.getState().session,
      };
    }, approver);

    expect(outcome).toMatchObject({
      withoutProof: "step_up_required",
      status: "approved",
      trusted: true,
      keyInPayload: true,
    });
    expect(outcome.session?.user.id).toBe(approver.user.id);
    expect(outcome.session?.device_id).not.toBe(approver.device_id);
    expect(await storedIn(page)).toEqual(outcome.session);
  });
});
