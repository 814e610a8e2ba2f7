// The command bridge, notifications, frames and the proxy in the real window under Xvfb, with a
// throwaway gnome-keyring and dunst on the test's D-Bus session. ZELK_HOST_BINARY names the host.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { childPids, isRunning, startHostSession, temporaryHome } from "./webdriver.mjs";

const invoke = (command, args) => `
  return window.__zelkHost.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
    (value) => ({ value }), (error) => ({ error }));`;

function dunstCount(kind) {
  try {
    return Number(execFileSync("dunstctl", ["count", kind], { encoding: "utf8" }).trim());
  } catch {
    return 0; // dunst not started yet
  }
}

describe("the command bridge in the real window", () => {
  let session;
  before(async () => {
    session = await startHostSession();
    await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
  });
  after(() => session?.close());

  test("vault_secret answers the same 44 Base64 characters every time", async () => {
    const first = await session.execute(invoke("vault_secret"));
    assert.match(first.value, /^[A-Za-z0-9+/]{43}=$/);
    assert.deepEqual(await session.execute(invoke("vault_secret")), first);
  });

  test("proxy commands read, validate and store the record", async () => {
    assert.deepEqual(await session.execute(invoke("get_proxy_settings")), {
      value: { enabled: false, scheme: "", host: "", port: 0, username: "", password: "" },
    });
    assert.deepEqual(await session.execute(invoke("set_proxy_settings", {})), {
      error: "Geçersiz ya da eksik bağımsız değişken: config",
    });
    const file = join(session.home.env.XDG_CONFIG_HOME, "app.brontavel.desktop", "proxy.json");
    assert.equal(existsSync(file), false, "a refused call writes nothing");
    assert.deepEqual(
      await session.execute(invoke("set_proxy_settings", { config: { enabled: true, scheme: "HTTPS", host: "h", port: 1 } })),
      { error: "Proxy türü yalnızca SOCKS5 veya HTTP olabilir" },
    );
    const saved = await session.execute(
      invoke("set_proxy_settings", { config: { enabled: false, scheme: " socks ", host: " ::1 ", port: 0, password: "pw" } }),
    );
    assert.deepEqual(saved, {
      value: { enabled: false, scheme: "socks5", host: "::1", port: 0, username: "", password: "pw" },
    });
    assert.doesNotMatch(readFileSync(file, "utf8"), /pw|password/);
    assert.deepEqual(await session.execute(invoke("get_proxy_settings")), saved);
  });

  test("names differing only in case, and unknown operations, are refused", async () => {
    for (const name of ["Vault_secret", "GET_PROXY_SETTINGS", "restart_For_proxy", "window.close"]) {
      assert.deepEqual(await session.execute(invoke(name)), { error: `Bilinmeyen komut: ${name}` });
    }
  });

  test("notify_incoming_call with an empty title still posts a notification", async () => {
    const before = dunstCount("displayed") + dunstCount("history") + dunstCount("waiting");
    assert.deepEqual(await session.execute(invoke("notify_incoming_call", { title: "", body: "<b>Ayşe</b> arıyor" })), {
      value: null,
    });
    let after = before;
    for (let waited = 0; after <= before && waited < 10_000; waited += 200) {
      await sleep(200);
      after = dunstCount("displayed") + dunstCount("history") + dunstCount("waiting");
    }
    assert.ok(after > before, "dunst received the notification");
  });

  test("the bridge's message handler is not reachable from the page world", async () => {
    assert.equal(await session.execute("return typeof window.webkit?.messageHandlers?.zelkHost"), "undefined");
  });

  test("a frame of another origin cannot reach the bridge", async () => {
    await session.execute(`
      const frame = document.createElement("iframe");
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<p>other origin</p>";
      frame.id = "other-origin";
      document.body.append(frame);
      return new Promise((resolve) => frame.addEventListener("load", () => resolve(true)));`);
    await session.command("POST", "/frame", { id: 0 });
    try {
      const seen = await session.execute(`
        let parentBridge = "unreachable";
        try { parentBridge = typeof parent.__zelkHost; } catch {}
        let parentDocument = "unreachable";
        try { parentDocument = typeof parent.document; } catch {}
        return {
          origin: String(origin),
          bridge: typeof window.__zelkHost,
          handler: typeof window.webkit?.messageHandlers?.zelkHost,
          parentBridge,
          parentDocument,
        };`);
      assert.deepEqual(seen, {
        origin: "null",
        bridge: "undefined",
        handler: "undefined",
        parentBridge: "unreachable",
        parentDocument: "unreachable",
      });
    } finally {
      await session.command("POST", "/frame", { id: null });
    }
  });

  test("the main frame does not leave the app for an outside page", async () => {
    await session.execute("location.href = 'https://example.org/'; return true");
    await sleep(500);
    assert.match(await session.url(), /^zelk-app:\/\/localhost\//);
  });
});

describe("the proxy after a save and a restart", () => {
  let proxy;
  const seen = [];
  const home = temporaryHome();
  before(async () => {
    proxy = createServer((request, response) => {
      seen.push(request.url);
      response.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" });
      response.end("via-proxy");
    });
    // An https page is reached through CONNECT; the tunnel is refused, the attempt is recorded.
    proxy.on("connect", (request, socket) => {
      seen.push(`CONNECT ${request.url}`);
      socket.destroy();
    });
    await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  });
  after(() => {
    proxy?.close();
    home.remove();
  });

  test("a page request goes through the stored proxy", async () => {
    mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
    const first = await startHostSession({ env: home.env });
    try {
      await first.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
      const config = { enabled: true, scheme: "http", host: "127.0.0.1", port: proxy.address().port };
      assert.ok((await first.execute(invoke("set_proxy_settings", { config }))).value);
      // The restart never answers: the program ends in order and starts again in the same process,
      // so the process outlives its first window (a plain quit would end it).
      const pid = first.hostPid();
      assert.ok(isRunning(pid));
      const webProcesses = childPids(pid);
      await first.execute("window.__zelkHost.invoke('restart_for_proxy'); return true").catch(() => {});
      await sleep(3000);
      assert.ok(isRunning(pid), "the program started again");
      const restarted = childPids(pid).filter(isRunning);
      assert.ok(restarted.length > 0 && restarted.every((child) => !webProcesses.includes(child)), "with new web processes");
      process.kill(pid, "SIGTERM");
    } finally {
      await first.close();
    }

    const second = await startHostSession({ env: home.env });
    try {
      await second.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
      // The service origin is the first origin the security policy lets the page connect to.
      const body = await second.execute(`
        const policy = (await fetch("/index.html")).headers.get("content-security-policy");
        const service = policy.match(/connect-src 'self' (\\S+)/)[1];
        return fetch(service + "/healthz?through-proxy").then((r) => r.text(), (e) => String(e));`);
      assert.equal(body, "via-proxy");
      assert.ok(seen.some((url) => url.includes("through-proxy")), `proxy saw ${JSON.stringify(seen)}`);

      // A plain link to an outside page is refused by the guard, and nothing connects to its host ahead of
      // that refusal, nor for a page's connection hints; the request after them shows the proxy has seen
      // everything before it.
      await second.execute(`
        for (const rel of ["preconnect", "dns-prefetch"]) {
          const hint = document.createElement("link");
          hint.rel = rel;
          hint.href = "https://refused-" + rel + ".example/";
          document.head.append(hint);
        }
        const link = document.createElement("a");
        link.href = "https://refused-link.example/";
        link.id = "refused-link";
        link.textContent = "outside";
        link.style.cssText = "position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px";
        document.body.append(link);
        return true;`);
      await second.click(await second.findElement("#refused-link"));
      await sleep(1000);
      const after = await second.execute(
        "return fetch(arguments[0] + '/healthz?after-click').then((r) => r.text(), (e) => String(e))",
        [new URL(seen.find((url) => url.includes("through-proxy")) ?? "http://127.0.0.1/").origin],
      );
      assert.equal(after, "via-proxy");
      assert.match(await second.url(), /^zelk-app:\/\/localhost\//);
      assert.deepEqual(
        seen.filter((url) => url.includes("refused-")),
        [],
        `proxy saw ${JSON.stringify(seen)}`,
      );
    } finally {
      await second.close();
    }
  });
});
