// The client in the real desktop window: boot in two account slots, the encrypted store under the host's
// vault secret, and password sign-in against the local service. Run by ctest inside xvfb-run,
// dbus-run-session and a throwaway gnome-keyring; ZELK_HOST_BINARY names the host.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { serviceCall, startLocalService, startServiceProxy } from "./local-service.mjs";
import { startHostSession, temporaryHome } from "./webdriver.mjs";

// The desktop build talks to one service origin fixed at build time (127.0.0.1:8787 unless set), a port a
// developer's own service often holds already. So the test never competes for it: its service listens on a
// free port, and the host reaches it through its own proxy setting, pointed at a forwarding proxy of the test
// that sends that origin (and nothing else) to the service.
const BUILD_SERVICE_ORIGIN = new URL(process.env.ZELK_SERVICE_ORIGIN ?? "http://127.0.0.1:8787").origin;
const APP_ID = "app.brontavel.desktop";

/** Runs `body` with `raw`, the window of a blank same-origin frame: storage as it is stored, unconfined. */
const withRawStorage = (body) => `
  const frame = document.createElement("iframe");
  frame.hidden = true;
  document.body.append(frame);
  const raw = frame.contentWindow;
  const openDatabase = (name) => new Promise((resolve, reject) => {
    const request = raw.indexedDB.open(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const settle = (request) => new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const bytesOf = async (value) => {
    // Copies into this realm's arrays: the frame's typed arrays are not instances of ours.
    if (ArrayBuffer.isView(value)) {
      return new Uint8Array(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    if (Object.prototype.toString.call(value) === "[object ArrayBuffer]") return new Uint8Array(new Uint8Array(value));
    if (typeof value?.arrayBuffer === "function") return new Uint8Array(await value.arrayBuffer());
    return undefined;
  };
  try { ${body} } finally { frame.remove(); }`;

const RAW_LOCAL_STORAGE = withRawStorage(`
  return Object.fromEntries(Object.keys(raw.localStorage).map((key) => [key, raw.localStorage.getItem(key)]));`);

const RAW_DATABASE_NAMES = withRawStorage(`return (await raw.indexedDB.databases()).map((info) => info.name);`);

/** Everything at rest in the origin as text: local storage and every database's values (bytes as text too). */
const EVERYTHING_AT_REST = withRawStorage(`
  const parts = [];
  for (const key of Object.keys(raw.localStorage)) parts.push(key, raw.localStorage.getItem(key));
  for (const info of await raw.indexedDB.databases()) {
    const db = await openDatabase(info.name);
    for (const storeName of Array.from(db.objectStoreNames)) {
      for (const value of await settle(db.transaction(storeName).objectStore(storeName).getAll())) {
        const bytes = await bytesOf(value);
        if (bytes) parts.push(new TextDecoder().decode(bytes), String.fromCharCode(...bytes.subarray(0, 65536)));
        else parts.push(JSON.stringify(value) ?? String(value));
      }
    }
    db.close();
  }
  return parts.join("\\n");`);

/** Opens the stored snapshot of "zelk-vault" with the host's vault secret, as the test's own check. */
const OPEN_SNAPSHOT = withRawStorage(`
  const secret = await window.__zelkHost.invoke("vault_secret");
  const db = await openDatabase("zelk-vault");
  const store = () => db.transaction("kv").objectStore("kv");
  const entries = await settle(store().getAllKeys());
  const sealed = await bytesOf(await settle(store().get("blob")));
  db.close();
  if (!sealed) return { entries, opened: false };
  const key = await crypto.subtle.importKey(
    "raw", Uint8Array.from(atob(secret), (c) => c.charCodeAt(0)), "AES-GCM", false, ["decrypt"]);
  try {
    const plain = await crypto.subtle.decrypt({ name: "AES-GCM", iv: sealed.slice(0, 12) }, key, sealed.slice(12));
    const vaulted = JSON.parse(new TextDecoder().decode(plain));
    return {
      entries,
      opened: true,
      vaultedKeys: Object.keys(vaulted).sort(),
      identity: JSON.parse(vaulted["brontavel.identity"]),
      signing: JSON.parse(vaulted["brontavel.signing"]),
    };
  } catch (error) {
    return { entries, opened: false, error: String(error) };
  }`);

const SIGNED_IN_TITLE =
  "return !document.querySelector('.auth') && document.querySelector('#placeholder-title')?.textContent";

/** A registered account with a password, created through the service's own sign-in operations. */
async function registerAccount(serviceUrl) {
  const username = `desk${Date.now().toString(36)}${randomBytes(2).toString("hex")}`;
  const email = `${username}@example.test`;
  const password = "window password 1";
  const { dev_code } = await serviceCall(serviceUrl, "/v1/auth/email/send", { email });
  const reply = await serviceCall(serviceUrl, "/v1/auth/register", {
    username,
    password,
    display_name: `Masaüstü ${username}`, // a non-ASCII name, shown back by the signed-in view
    email,
    email_code: dev_code,
    identity_pubkey: randomBytes(32).toString("base64"),
    platform: "web",
    device_name: "Test",
  });
  const displayName = `Masaüstü ${username}`;
  return { username, password, displayName, userId: reply.user.id, token: reply.access_token };
}

// One host start for every check: each test continues from where the one before it left the window.
describe("the client in the real desktop window", { timeout: 240_000 }, () => {
  const home = temporaryHome();
  let service;
  let proxy;
  let session;
  let account;

  before(async () => {
    service = await startLocalService();
    account = await registerAccount(service.url);
    proxy = await startServiceProxy(BUILD_SERVICE_ORIGIN, service.url);
    const settings = join(home.env.XDG_CONFIG_HOME, APP_ID);
    mkdirSync(settings, { recursive: true });
    const record = { enabled: true, scheme: "http", host: "127.0.0.1", port: proxy.port, username: "" };
    writeFileSync(join(settings, "proxy.json"), JSON.stringify(record));
    session = await startHostSession({ env: home.env });
  });

  after(async () => {
    await session?.close();
    await proxy?.close();
    await service?.stop();
    home.remove();
  });

  const element = (css) =>
    session
      .waitFor(`return document.querySelector(${JSON.stringify(css)}) && true`)
      .then(() => session.findElement(css));
  const type = async (css, text) => session.command("POST", `/element/${await element(css)}/value`, { text });

  test("boots in slot 0 to the sign-in screen with the host's compact proxy panel", async () => {
    const policy = await session.execute(
      "return fetch('/index.html').then((r) => r.headers.get('content-security-policy'))",
    );
    assert.equal(policy.match(/connect-src 'self' (\S+)/)?.[1], BUILD_SERVICE_ORIGIN, "the build's service origin");
    await element(".auth-app .auth-card");
    assert.equal(await session.execute("return document.documentElement.dataset.theme"), "velmora");
    const stored = await session.execute(RAW_LOCAL_STORAGE);
    assert.equal(stored["zelk.theme"], "velmora", "slot 0 keeps its keys unprefixed");
    assert.deepEqual(
      Object.keys(stored).filter((key) => key.startsWith("@acct")),
      [],
    );

    // The panel shows the record the host started with, read through the bridge.
    await session.waitFor(
      "return document.querySelector('.proxy-compact .proxy-toggle')?.textContent === 'Proxy açık · ayarlar'",
    );
    await session.click(await element(".proxy-compact .proxy-toggle"));
    const shown = await session.waitFor(`
      const value = (label) => document.querySelector('[aria-label="' + label + '"]')?.value;
      const http = [...document.querySelectorAll('.proxy-chip')].find((chip) => chip.textContent === 'HTTP');
      const port = value('Proxy portu');
      return port && [value('Proxy sunucusu'), port, http?.getAttribute('aria-pressed')];`);
    assert.deepEqual(shown, ["127.0.0.1", String(proxy.port), "true"]);
    await session.click(await element(".proxy-compact .proxy-toggle"));
  });

  test("a password sign-in through the sign-in screen lands on the signed-in view", async () => {
    await session.click(await element(".auth-tab:nth-child(3)")); // phone, QR code, user name
    await type("input[autocomplete=username]", account.username);
    await type("input[autocomplete=current-password]", account.password);
    await session.click(await element(".auth-form button.auth-primary"));

    const title = await session.waitFor(SIGNED_IN_TITLE, { timeout: 30_000 });
    assert.equal(title, `Zelk · ${account.displayName}`);
    const record = JSON.parse((await session.execute(RAW_LOCAL_STORAGE))["zelk.session"]);
    assert.equal(record.user.id, account.userId);
    assert.ok(
      proxy.seen.some((call) => call.method === "POST" && call.path === "/v1/auth/login"),
      "signed in at the service",
    );

    const shot = process.env.ZELK_SCREENSHOT ?? join(home.root, "signed-in.png");
    execFileSync("import", ["-window", "root", shot]);
    const colours = Number(execFileSync("convert", [shot, "-format", "%k", "info:"], { encoding: "utf8" }));
    assert.ok(colours > 50, `only ${colours} colours on screen`);
  });

  test("vaulted keys are sealed under the host's secret, back after a reload, and nowhere in clear", async () => {
    // The signing key follows the sign-in through the store's coalesced write.
    const vaultBefore = await waitUntil(async () => {
      const snapshot = await session.execute(OPEN_SNAPSHOT);
      return snapshot.opened && snapshot.vaultedKeys.includes("brontavel.signing") && snapshot;
    });
    assert.ok(vaultBefore.vaultedKeys.includes("brontavel.identity"));
    assert.equal(vaultBefore.entries.includes("wrap"), false, "no browser-held key beside the host's secret");
    const { devices } = await serviceCall(service.url, `/v1/keys/${account.userId}/devices`, undefined, {
      token: account.token,
    });
    const clientDevice = JSON.parse((await session.execute(RAW_LOCAL_STORAGE))["zelk.session"]).device_id;
    assert.equal(
      devices.find((device) => device.device_id === clientDevice)?.identity_pubkey,
      vaultBefore.identity.publicKey,
    );

    // After the reload the client publishes its identity again: it can only be the vaulted one if the
    // store came back (a lost store would make a new key or publish nothing).
    proxy.seen.length = 0;
    await session.command("POST", "/refresh", {});
    assert.equal(await session.waitFor(SIGNED_IN_TITLE, { timeout: 30_000 }), `Zelk · ${account.displayName}`);
    const republished = await waitUntil(
      () => proxy.seen.find((call) => call.method === "PUT" && call.path === "/v1/me/keys")?.body,
    );
    assert.equal(republished.identity_pubkey, vaultBefore.identity.publicKey);
    const afterReload = await session.execute(OPEN_SNAPSHOT);
    assert.equal(afterReload.opened, true, afterReload.error);
    assert.deepEqual([afterReload.identity, afterReload.signing], [vaultBefore.identity, vaultBefore.signing]);
    assert.deepEqual(
      afterReload.entries.filter((entry) => entry === "wrap" || entry.startsWith("aside:")),
      [],
    );

    const atRest = await session.execute(EVERYTHING_AT_REST);
    for (const secret of [vaultBefore.identity.privateKey, vaultBefore.signing.privateKey]) {
      assert.equal(atRest.includes(secret), false, "a private key lies in clear");
    }
    const stored = Object.keys(await session.execute(RAW_LOCAL_STORAGE));
    assert.deepEqual(
      stored.filter((key) => /^brontavel\.|zelk\.history\.v1\./.test(key)),
      [],
    );
  });

  test("a second slot boots on its own storage, kept physically under @acct2/", async () => {
    const registry = JSON.parse((await session.execute(RAW_LOCAL_STORAGE))["zelk.accounts.v1"] ?? "null");
    const slots = registry?.slots ?? [{ slot: 0, label: "" }];
    await openSlot({ active: 2, slots: [...slots, { slot: 2, label: "" }] }, 2);
    await element(".auth-app .auth-card");
    const inSlot = await session.execute(`
      localStorage.setItem("zelk.e2e.slot", "two");
      await new Promise((resolve, reject) => {
        const request = indexedDB.open("zelk-vault");
        request.onsuccess = () => resolve(request.result.close());
        request.onerror = () => reject(request.error);
      });
      return { session: localStorage.getItem("zelk.session"), marker: localStorage.getItem("zelk.e2e.slot") };`);
    assert.deepEqual(inSlot, { session: null, marker: "two" }, "slot 0's session stays out of slot 2");

    const physical = await session.execute(RAW_LOCAL_STORAGE);
    assert.equal(physical["@acct2/zelk.e2e.slot"], "two");
    assert.equal(physical["@acct2/zelk.theme"], "velmora", "the client's own key of slot 2");
    assert.equal(physical["zelk.e2e.slot"], undefined);
    assert.ok(physical["zelk.session"], "slot 0's session is still stored");
    assert.ok((await session.execute(RAW_DATABASE_NAMES)).includes("zelk-vault@acct2"));

    await openSlot({ active: 0, slots: [...slots, { slot: 2, label: "" }] }, 0);
    assert.equal(await session.waitFor(SIGNED_IN_TITLE, { timeout: 30_000 }), `Zelk · ${account.displayName}`);
  });

  /** Switches the window to `slot` the way the client does: registry, the tab's slot, then a reload. */
  async function openSlot(registry, slot) {
    await session.execute(
      `localStorage.setItem("zelk.accounts.v1", arguments[0]);
       sessionStorage.setItem("zelk.accounts.tab", arguments[1]);
       return true;`,
      [JSON.stringify(registry), String(slot)],
    );
    await session.command("POST", "/refresh", {});
  }
});

/** Repeats `read` (sync or async) until it gives a truthy value or the time is up. */
async function waitUntil(read, timeout = 15_000) {
  for (const until = Date.now() + timeout; Date.now() < until; await sleep(100)) {
    const value = await read();
    if (value) return value;
  }
  throw new Error(`timed out waiting for ${read}`);
}
