import { createHmac, randomBytes } from "node:crypto";
import { type Browser, type BrowserContext, chromium, type Page } from "playwright-core";
import { expect, inject } from "vitest";
import type { Session } from "../src/session/sessionRecord";
import { CHROMIUM_ARGS } from "./browser";

/** Debian's Chromium with room for several devices: each browser context is one device with its own storage. */
export function launchDevices(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
  });
}

export const serviceOrigin = () => new URL(inject("serviceUrl")).origin;

/** A unique, valid user name (letters and digits only). */
export const uniqueName = (prefix: string) =>
  `${prefix}${Date.now().toString(36)}${randomBytes(2).toString("hex")}`;

/** A Turkish mobile number no other test uses. */
export const uniquePhone = () => `+90532${String(Date.now() % 10_000_000).padStart(7, "0")}`;

export interface DeviceOptions {
  lang?: string;
  origin?: string;
  viewport?: { width: number; height: number };
  /** Extra set-up before the client loads (routes, init scripts). */
  prepare?(page: Page, context: BrowserContext): Promise<unknown>;
}

/** A fresh device showing the web client in the given language (English unless named). */
export async function openDevice(browser: Browser, options: DeviceOptions = {}) {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript((lang) => {
    if (!localStorage.getItem("zelk.lang")) localStorage.setItem("zelk.lang", lang);
  }, options.lang ?? "en");
  await options.prepare?.(page, context);
  await page.goto(`${options.origin ?? serviceOrigin()}/web/`);
  return { context, page, errors };
}

/**
 * The form control with exactly this label (Chromium's label match is otherwise a substring match); a tab
 * panel named by its tab is no form control.
 */
export const field = (page: Page, label: string) =>
  page.getByLabel(label, { exact: true }).and(page.locator("input, select, textarea"));
/** The button with exactly this name. */
export const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
/** The tab with exactly this name. */
export const tab = (page: Page, name: string) => page.getByRole("tab", { name, exact: true });
/** The text of the first alert the page shows. */
export const alertText = (page: Page) => page.getByRole("alert").first().textContent();

/** Resolves once the sign-in screen has been replaced by a signed-in screen with a stored session. */
export async function expectSignedIn(page: Page): Promise<{ user: { id: string; username: string } }> {
  await expect
    .poll(
      () => page.evaluate(() => !!localStorage.getItem("zelk.session") && !document.querySelector(".auth")),
      {
        timeout: 15_000,
      },
    )
    .toBe(true);
  return page.evaluate(() => JSON.parse(localStorage.getItem("zelk.session") ?? "null"));
}

export async function expectSignInScreen(page: Page): Promise<void> {
  await page.locator(".auth").waitFor();
}

/** A call to the service from the test itself; a failure throws with the service's error record. */
export async function serviceCall<T = Record<string, unknown>>(
  path: string,
  body?: unknown,
  options: { token?: string; method?: string } = {},
): Promise<T> {
  const reply = await fetch(`${serviceOrigin()}${path}`, {
    method: options.method ?? (body === undefined ? "GET" : "POST"),
    headers: {
      "Content-Type": "application/json",
      ...(options.token ? { Authorization: `Bearer ${options.token}` } : {}),
    },
    body: body === undefined ? null : JSON.stringify(body),
  });
  const parsed = (await reply.json().catch(() => ({}))) as T & { error?: unknown };
  if (!reply.ok) throw Object.assign(new Error(`${path}: ${reply.status}`), { reply: parsed });
  return parsed;
}

/** A new user with one device, made through the test controls, in the form the client stores its session. */
export async function testSession(username: string): Promise<Session> {
  const body = await serviceCall<Omit<Session, "device_id"> & { device: { id: string } }>(
    "/v1/test/session",
    {
      username,
    },
  );
  return {
    access_token: body.access_token,
    refresh_token: body.refresh_token,
    user: body.user,
    device_id: body.device.id,
  };
}

/** The identity keys the service hands out for a user's devices, as another user asks for them. */
export async function publishedIdentities(userId: string, askingToken: string): Promise<string[][]> {
  const body = await serviceCall<{ devices: { device_id: string; identity_pubkey: string }[] }>(
    `/v1/keys/${userId}/devices`,
    undefined,
    { token: askingToken },
  );
  return body.devices.map((device) => [device.device_id, device.identity_pubkey]);
}

/** Identity fields of a device that signs in from the test itself. */
export const deviceFields = () => ({
  identity_pubkey: randomBytes(32).toString("base64"),
  platform: "web",
  device_name: "Test Zelk",
});

export interface Account {
  username: string;
  password: string;
  email: string;
  session: { access_token: string; refresh_token: string; user: { id: string }; device_id: string };
}

/** A registered account with a password and an e-mail address, signed in on a device of the test. */
export async function registerAccount(prefix: string): Promise<Account> {
  const username = uniqueName(prefix);
  const email = `${username}@example.test`;
  const password = "correct horse 1";
  const { dev_code } = await serviceCall<{ dev_code: string }>("/v1/auth/email/send", { email });
  const reply = await serviceCall<{
    access_token: string;
    refresh_token: string;
    user: { id: string };
    device: { id: string };
  }>("/v1/auth/register", {
    username,
    password,
    display_name: username,
    email,
    email_code: dev_code,
    ...deviceFields(),
  });
  const session = { ...reply, device_id: reply.device.id };
  return { username, password, email, session };
}

/**
 * Signs the page out the way another tab of the same slot would: the refresh token is revoked at the service
 * and the stored session removed, which the page follows through the storage event.
 */
export async function signOutFromAnotherTab(page: Page): Promise<void> {
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("zelk.session") ?? "null"));
  if (stored?.refresh_token) await serviceCall("/v1/auth/logout", { refresh_token: stored.refresh_token });
  const other = await page.context().newPage();
  await other.goto(`${new URL(page.url()).origin}/healthz`);
  await other.evaluate(() => localStorage.removeItem("zelk.session"));
  await other.close();
  await expectSignInScreen(page);
}

function base32Decode(text: string): Buffer {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const char of text.replace(/=+$/, "").toUpperCase())
    bits += alphabet.indexOf(char).toString(2).padStart(5, "0");
  const bytes = bits.match(/.{8}/g) ?? [];
  return Buffer.from(bytes.map((byte) => Number.parseInt(byte, 2)));
}

/** The current six-digit one-time code of a base32 secret (HMAC-SHA1, 30-second steps). */
export function totpNow(secret: string, at = Date.now()): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(at / 30_000)));
  const digest = createHmac("sha1", base32Decode(secret)).update(counter).digest();
  const offset = (digest.at(-1) ?? 0) & 0x0f;
  return String((digest.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, "0");
}
