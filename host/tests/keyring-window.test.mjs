// The vault secret and the proxy password behind a locked keyring in the real window under Xvfb: the
// desktop's unlock prompt (gcr-prompter, started by gnome-keyring on the test's D-Bus session) stays open
// while the window keeps answering; dismissing it rejects the call, and the next call asks again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startHostSession, temporaryHome } from "./webdriver.mjs";

const LOCKED_TEXT = "Anahtarlık kilitli; gizli anahtar okunamadı";

const secrets = (method, ...args) =>
  execFileSync(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
      "--method", `org.freedesktop.Secret.Service.${method}`, ...args],
    { encoding: "utf8" },
  );

function lockDefaultCollection() {
  const collection = secrets("ReadAlias", "default").match(/'([^']+)'/)[1];
  secrets("Lock", `['${collection}']`);
}

/** Windows of the desktop's prompter; with `visible`, only those shown. */
const promptWindows = ({ visible = true } = {}) => {
  try {
    const only = visible ? ["--onlyvisible"] : [];
    return execFileSync("xdotool", ["search", ...only, "--class", "gcr-prompter"], { encoding: "utf8" })
      .trim()
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
};

/** The newest shown prompt window that is not among `earlier` (windows of a previous prompt). */
async function waitForPrompt(earlier = []) {
  for (let waited = 0; waited < 40_000; waited += 200) {
    const fresh = promptWindows().filter((window) => !earlier.includes(window));
    if (fresh.length > 0) return fresh.at(-1);
    await sleep(200);
  }
  throw new Error("no unlock prompt appeared");
}

/** Gives the prompt the keyboard and types into it (named keys such as "Escape" are pressed). */
function typeIntoPrompt(window, ...keys) {
  execFileSync("xdotool", ["windowfocus", "--sync", window]);
  for (const key of keys) {
    execFileSync("xdotool", /^[A-Z][a-z]+$/.test(key) ? ["key", key] : ["type", key]);
  }
}

/** Starts vault_secret in the page without waiting; its outcome lands in window.__vaultOutcome. */
const startVaultCall = `
  window.__vaultOutcome = undefined;
  window.__zelkHost.invoke("vault_secret").then(
    (value) => { window.__vaultOutcome = { value }; },
    (error) => { window.__vaultOutcome = { error }; });
  return true;`;

describe("the vault secret behind a locked keyring", () => {
  let session;
  before(async () => {
    session = await startHostSession();
    await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
  });
  after(() => session?.close());

  test("the window keeps answering while the unlock prompt is open; dismissed, then asked again", async () => {
    const first = await session.execute(
      "return window.__zelkHost.invoke('vault_secret').then((value) => ({ value }), (error) => ({ error }))",
    );
    assert.match(first.value ?? "", /^[A-Za-z0-9+/]{43}=$/, JSON.stringify(first));
    lockDefaultCollection();

    await session.execute(startVaultCall);
    const prompt = await waitForPrompt();
    // The page still runs and paints, and the bridge still answers other commands, while the prompt waits.
    const painted = await session.execute("return new Promise((r) => requestAnimationFrame(() => r(true)))");
    assert.equal(painted, true);
    assert.equal(await session.execute("return window.__vaultOutcome === undefined"), true);

    typeIntoPrompt(prompt, "Escape");
    const dismissed = await session.waitFor("return window.__vaultOutcome", { timeout: 30_000 });
    assert.deepEqual(dismissed, { error: LOCKED_TEXT });

    const earlier = promptWindows({ visible: false });
    await session.execute(startVaultCall);
    typeIntoPrompt(await waitForPrompt(earlier), "pw", "Return");
    const unlocked = await session.waitFor("return window.__vaultOutcome", { timeout: 30_000 });
    assert.deepEqual(unlocked, first, "the same secret once the keyring is open");
  });
});

const windowShown = () => {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Zelk$"], { encoding: "utf8" }).trim() !== "";
  } catch {
    return false;
  }
};

describe("a proxy password behind a locked keyring at start", () => {
  let proxy;
  const seen = [];
  const home = temporaryHome();
  before(async () => {
    proxy = createServer((request, response) => {
      seen.push(request.url);
      response.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" });
      response.end("via-proxy");
    });
    await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
    mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
    const first = await startHostSession({ env: home.env });
    try {
      await first.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
      const config = {
        enabled: true, scheme: "http", host: "127.0.0.1", port: proxy.address().port, username: "u", password: "p",
      };
      const saved = await first.execute(
        "return window.__zelkHost.invoke('set_proxy_settings', { config: arguments[0] }).then(() => true, String)",
        [config],
      );
      assert.equal(saved, true);
    } finally {
      await first.close();
    }
  });
  after(() => {
    proxy?.close();
    home.remove();
  });

  // Answered or dismissed, the page loads only behind the proxy: without its password the proxy would
  // refuse it, which is safer than going out directly.
  for (const { answer, keys } of [
    { answer: "unlocked", keys: ["pw", "Return"] },
    { answer: "dismissed", keys: ["Escape"] },
  ]) {
    test(`the window is shown while the prompt is open, and the page loads behind the proxy once ${answer}`, async () => {
      lockDefaultCollection();
      const earlier = promptWindows({ visible: false });
      const starting = startHostSession({ env: home.env });
      starting.catch(() => {}); // awaited below; a host that never starts must not end the run first
      let prompt;
      try {
        prompt = await waitForPrompt(earlier);
        assert.equal(windowShown(), true, "the window is on screen while the unlock prompt waits");
      } finally {
        typeIntoPrompt(prompt ?? (await waitForPrompt(earlier)), ...keys);
      }
      const session = await starting;
      try {
        await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost", { timeout: 30_000 });
        const body = await session.execute(
          `const policy = (await fetch("/index.html")).headers.get("content-security-policy");
           const service = policy.match(/connect-src 'self' (\\S+)/)[1];
           return fetch(service + "/healthz?" + arguments[0]).then((r) => r.text(), (e) => String(e));`,
          [answer],
        );
        assert.equal(body, "via-proxy");
        assert.ok(seen.some((url) => url.includes(answer)), `proxy saw ${JSON.stringify(seen)}`);
      } finally {
        await session.close();
      }
    });
  }
});
