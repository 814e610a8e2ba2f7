// The command bridge, notifications, frames and the proxy in the real window under Xvfb, with a
// throwaway gnome-keyring and dunst on the test's D-Bus session. ZELK_HOST_BINARY names the host.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

  test("notification texts reach the desktop escaped, as the service reads markup", async () => {
    const title = "<i>Ali</i> & 'co'";
    const body = '<a href="x">Ayşe</a> arıyor';
    assert.deepEqual(await session.execute(invoke("notify_incoming_call", { title, body })), { value: null });
    let posted;
    for (let waited = 0; !posted && waited < 10_000; waited += 200) {
      await sleep(200);
      execFileSync("dunstctl", ["close-all"]);
      const history = JSON.parse(execFileSync("dunstctl", ["history"], { encoding: "utf8" })).data[0];
      posted = history.find((entry) => entry.body.data.includes("Ayşe") && entry.body.data.includes("href"));
    }
    assert.ok(posted, "the notification is in dunst's history");
    assert.deepEqual([posted.summary.data, posted.body.data], [
      "&lt;i&gt;Ali&lt;/i&gt; &amp; &apos;co&apos;",
      "&lt;a href=&quot;x&quot;&gt;Ayşe&lt;/a&gt; arıyor",
    ]);
  });

  test("window.show brings a hidden window back and window.set_focus gives it the keyboard", async () => {
    const xdotool = (...args) => {
      try {
        return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
      } catch {
        return ""; // xdotool exits 1 when nothing matches
      }
    };
    const [zelk] = xdotool("search", "--name", "^Zelk$").split("\n");
    assert.ok(zelk, "a window titled Zelk");
    const visible = () => xdotool("search", "--onlyvisible", "--name", "^Zelk$").split("\n").includes(zelk);
    for (const command of ["window.show", "window.set_focus"]) {
      xdotool("windowunmap", "--sync", zelk);
      assert.equal(visible(), false);
      assert.deepEqual(await session.execute(invoke(command)), { value: null });
      for (let waited = 0; !visible() && waited < 10_000; waited += 100) await sleep(100);
      assert.equal(visible(), true, `${command} shows the window again`);
    }
    // The last one, window.set_focus, also gave it the keyboard.
    let focused = "";
    for (let waited = 0; focused !== zelk && waited < 10_000; waited += 100) {
      await sleep(100);
      focused = xdotool("getwindowfocus", "-f");
    }
    assert.equal(focused, zelk);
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

  test("a frame of an allowed frame-src origin loads but cannot reach the bridge", async (t) => {
    // The service origin is one of the frame-src origins of this build.
    const origin = new URL(process.env.ZELK_SERVICE_ORIGIN ?? "http://127.0.0.1:8787");
    const page = createServer((_request, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end("<p id='served'>service page</p>");
    });
    const listening = await new Promise((resolve) => {
      page.once("error", () => resolve(false));
      page.listen(Number(origin.port || 80), origin.hostname, () => resolve(true));
    });
    if (!listening) {
      t.skip(`${origin.host} is in use`);
      return;
    }
    try {
      await session.execute(
        `for (const earlier of document.querySelectorAll("iframe")) earlier.remove(); // frame 0 is this one
         const frame = document.createElement("iframe");
         frame.src = arguments[0] + "/framed";
         frame.id = "allowed-origin";
         document.body.append(frame);
         return new Promise((resolve) => frame.addEventListener("load", () => resolve(true)));`,
        [origin.origin],
      );
      await session.command("POST", "/frame", { id: 0 });
      try {
        const seen = await session.execute(`
          let parentBridge = "unreachable";
          try { parentBridge = typeof parent.__zelkHost; } catch {}
          // The page world's request event goes nowhere inside this frame.
          const answered = await new Promise((resolve) => {
            document.addEventListener("zelk-host-reply", () => resolve(true));
            document.dispatchEvent(new CustomEvent("zelk-host-request", {
              detail: JSON.stringify({ id: 1, command: "vault_secret", args: {} }),
            }));
            setTimeout(() => resolve(false), 500);
          });
          return {
            served: !!document.getElementById("served"),
            origin: location.origin,
            bridge: typeof window.__zelkHost,
            handler: typeof window.webkit?.messageHandlers?.zelkHost,
            parentBridge,
            answered,
          };`);
        assert.deepEqual(seen, {
          served: true,
          origin: origin.origin,
          bridge: "undefined",
          handler: "undefined",
          parentBridge: "unreachable",
          answered: false,
        });
      } finally {
        await session.command("POST", "/frame", { id: null });
        await session.execute("document.getElementById('allowed-origin')?.remove(); return true");
      }
    } finally {
      page.close();
    }
  });

  test("after the top frame leaves the app page, the page there has no bridge", async () => {
    const appPage = await session.url();
    await session.navigate("about:blank");
    try {
      assert.deepEqual(
        await session.execute(
          "return [location.href, typeof window.__zelkHost, typeof window.webkit?.messageHandlers?.zelkHost]",
        ),
        ["about:blank", "undefined", "undefined"],
      );
    } finally {
      await session.navigate(appPage);
      await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
    }
    assert.deepEqual(await session.execute(invoke("vault_secret")).then((reply) => typeof reply.value), "string");
  });

  test("the main frame does not leave the app for an outside page", async () => {
    await session.execute("location.href = 'https://example.org/'; return true");
    await sleep(500);
    assert.match(await session.url(), /^zelk-app:\/\/localhost\//);
  });
});

describe("outside links with target _blank in the real window", () => {
  let session;
  const home = temporaryHome();
  const opened = join(home.root, "opened.txt");
  before(async () => {
    // A stand-in default browser that only notes what it was asked to open.
    const browser = join(home.root, "browser.sh");
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(browser, 0o755);
    const applications = join(home.env.XDG_DATA_HOME, "applications");
    mkdirSync(applications, { recursive: true });
    writeFileSync(
      join(applications, "zelk-test-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
    );
    mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(
      join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/https=zelk-test-browser.desktop\nx-scheme-handler/http=zelk-test-browser.desktop\n",
    );
    session = await startHostSession({ env: home.env });
    await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
  });
  after(async () => {
    await session?.close();
    home.remove();
  });

  const openedLinks = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);

  test("a click inside a _blank outside link opens the browser; other clicks stay in the guard's hands", async () => {
    const links = [
      // [id, href, target, inner element]
      ["plain", "https://example.org/plain", "", "span"],
      ["app-blank", "zelk-app://localhost/index.html#blank", "_blank", "span"],
      ["outside-blank", "https://example.org/page?x=1", "_blank", "img"],
    ];
    await session.execute(
      `for (const [id, href, target, inner] of arguments[0]) {
         const link = document.createElement("a");
         link.href = href;
         if (target) link.target = target;
         const child = document.createElement(inner);
         child.id = id;
         if (inner === "img") {
           child.alt = id;
           child.src = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
           child.width = 40;
           child.height = 20;
         } else {
           child.textContent = id;
         }
         link.append(child);
         link.style.cssText = "position:fixed;left:0;z-index:2147483647;background:#fff;padding:6px;top:" +
           (40 * arguments[0].findIndex((l) => l[0] === id)) + "px";
         document.body.append(link);
       }
       return true;`,
      [links],
    );
    const start = await session.url();
    for (const [id] of links) await session.click(await session.findElement(`#${id}`));
    for (let waited = 0; openedLinks().length === 0 && waited < 10_000; waited += 200) await sleep(200);
    await sleep(500); // a wrongly opened link would come in right behind the expected one
    assert.deepEqual(openedLinks(), ["https://example.org/page?x=1"]);
    assert.equal(await session.url(), start, "the page stayed where it was");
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
      // The new instance's web processes take a while to start on a busy machine.
      const isNew = (child) => !webProcesses.includes(child);
      let restarted = [];
      for (let waited = 0; waited < 15_000 && !(restarted.length > 0 && restarted.every(isNew)); waited += 250) {
        await sleep(250);
        restarted = childPids(pid).filter(isRunning);
      }
      assert.ok(isRunning(pid), "the program started again");
      assert.ok(restarted.length > 0 && restarted.every(isNew), "with new web processes");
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
