// The real host window under Xvfb: start-up, the stored client, the security policy, the window and the
// screen. Run by ctest inside xvfb-run and dbus-run-session; ZELK_HOST_BINARY names the host.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { APP_ORIGIN, isRunning, startHostSession, temporaryHome } from "./webdriver.mjs";

const binary = process.env.ZELK_HOST_BINARY;

describe("the host under WebDriver", () => {
  let session;
  before(async () => {
    session = await startHostSession();
  });
  after(() => session?.close());

  test("loads index.html from the app scheme and the client's script renders", async () => {
    assert.equal(await session.url(), `${APP_ORIGIN}/index.html`);
    const rendered = await session.waitFor(
      "const root = document.getElementById('root'); return root && root.textContent.trim()",
    );
    assert.ok(rendered.length > 0);
  });

  test("the page is a secure context with working storage, crypto and locks", async () => {
    const facilities = await session.execute(`
      localStorage.setItem("zelk.test", "1");
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open("zelk-test", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("kv");
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      db.close();
      const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode("abc"));
      const locked = await navigator.locks.request("zelk.test", async () => "held");
      return {
        origin: location.origin,
        secure: isSecureContext,
        stored: localStorage.getItem("zelk.test"),
        digestFirstByte: new Uint8Array(digest)[0],
        locked,
      };`);
    assert.deepEqual(facilities, {
      origin: APP_ORIGIN,
      secure: true,
      stored: "1",
      digestFirstByte: 0xba,
      locked: "held",
    });
  });

  test("fetch and WebSocket reach the service origin across origins", async (t) => {
    const origin = new URL(process.env.ZELK_SERVICE_ORIGIN ?? "http://127.0.0.1:8787");
    const seenOrigins = [];
    const service = createServer((request, response) => {
      // The client itself calls the service at start; only this test's request counts.
      if (request.url === "/healthz") seenOrigins.push(request.headers.origin);
      response.writeHead(200, {
        "access-control-allow-origin": APP_ORIGIN,
        "content-type": "application/json",
      });
      response.end('{"ok":true}');
    });
    // The local service's WebSocket library answers the upgrade.
    const { WebSocketServer } = createRequire(join(import.meta.dirname, "../../service/package.json"))("ws");
    const sockets = new WebSocketServer({ server: service });
    sockets.on("connection", (_socket, request) => seenOrigins.push(request.headers.origin));
    const listening = await new Promise((resolve) => {
      service.once("error", () => resolve(false));
      service.listen(Number(origin.port || 80), origin.hostname, () => resolve(true));
    });
    if (!listening) {
      t.skip(`${origin.host} is in use`);
      return;
    }
    try {
      const reached = await session.execute(
        `const origin = arguments[0];
         const body = await fetch(origin + "/healthz").then((r) => r.json());
         const opened = await new Promise((resolve) => {
           const socket = new WebSocket(origin.replace(/^http/, "ws") + "/v1/ws");
           socket.onopen = () => resolve(true);
           socket.onerror = () => resolve(false);
         });
         return { body, opened };`,
        [origin.origin],
      );
      assert.deepEqual(reached, { body: { ok: true }, opened: true });
      assert.deepEqual(seenOrigins, [APP_ORIGIN, APP_ORIGIN]);
    } finally {
      for (const client of sockets.clients) client.terminate();
      sockets.close();
      service.close();
    }
  });

  test("pages carry the security policy and an inline script is refused", async () => {
    const policy = await session.execute(
      "return fetch('/web/chats/123').then((r) => [r.headers.get('content-type'), r.headers.get('content-security-policy')])",
    );
    assert.equal(policy[0], "text/html");
    assert.match(policy[1], /^default-src 'self'; connect-src 'self' /);
    assert.match(policy[1], /; script-src 'self' [^;]*; frame-src /);
    assert.doesNotMatch(policy[1], /script-src[^;]*'unsafe-inline'/);

    const outcome = await session.execute(`
      return new Promise((resolve) => {
        let violated = null;
        document.addEventListener("securitypolicyviolation", (e) => { violated = e.effectiveDirective; });
        const script = document.createElement("script");
        script.textContent = "window.__zelkInlineRan = true";
        document.head.append(script);
        setTimeout(() => resolve({ ran: window.__zelkInlineRan === true, violated }), 300);
      });`);
    assert.equal(outcome.ran, false);
    assert.match(String(outcome.violated), /^script-src/);
  });

  test("the window opens at 1280 × 800, is titled Zelk and stays at least 740 × 600", async () => {
    const start = await session.windowRect();
    assert.deepEqual([start.width, start.height], [1280, 800]);
    const titled = execFileSync("xdotool", ["search", "--name", "^Zelk$"], { encoding: "utf8" }).trim();
    assert.ok(titled.length > 0, "a window titled Zelk");

    await session.setWindowRect({ width: 500, height: 400 });
    const inner = await session.waitFor(
      "return innerWidth < 1280 && [innerWidth, innerHeight]", // wait until the resize reached the page
    );
    assert.deepEqual(inner, [740, 600]);
    await session.setWindowRect({ width: 1280, height: 800 });
    await session.waitFor("return innerWidth === 1280");
  });

  test("a screenshot of the screen shows the client, not a blank window", async () => {
    const shot = join(session.home.root, "screen.png");
    execFileSync("import", ["-window", "root", shot]);
    const [colours, deviation] = execFileSync("convert", [shot, "-format", "%k %[fx:standard_deviation]", "info:"], {
      encoding: "utf8",
    })
      .trim()
      .split(" ")
      .map(Number);
    assert.ok(colours > 50, `only ${colours} colours on screen`);
    assert.ok(deviation > 0.01, `flat screen (deviation ${deviation})`);
  });

  test("closing the window ends the program", async () => {
    const pid = session.hostPid();
    assert.ok(pid && isRunning(pid));
    await session.command("DELETE", "/window").catch(() => {}); // the session may end with its window
    for (let waited = 0; isRunning(pid) && waited < 10_000; waited += 100) await sleep(100);
    assert.equal(isRunning(pid), false);
  });
});

/** Starts the host directly, as a user does; resolves with its exit code and output. */
function startHost(env, { until, timeout = 20_000, executable = binary } = {}) {
  const home = temporaryHome();
  const host = spawn(executable, [], { env: { ...process.env, ...home.env, ...env } });
  let stdout = "";
  let stderr = "";
  host.stdout.on("data", (chunk) => {
    stdout += chunk;
    if (until?.test(stdout)) host.kill("SIGTERM");
  });
  host.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const timer = setTimeout(() => host.kill("SIGKILL"), timeout);
  return new Promise((resolve) => {
    host.on("exit", (code, signal) => {
      clearTimeout(timer);
      home.remove();
      resolve({ code, signal, stdout, stderr });
    });
  });
}

describe("the host started directly", () => {
  test("shows the start page and its script reports back", async (t) => {
    const probeHome = temporaryHome();
    t.after(probeHome.remove);
    const probe = join(probeHome.root, "probe.js");
    writeFileSync(
      probe,
      `await new Promise((r) => setTimeout(r, 200));
       return { href: location.href, rendered: document.getElementById("root").childElementCount > 0 };`,
    );
    const result = await startHost({ ZELK_PAGE_PROBE: probe }, { until: /page-probe .*\n/ });
    const line = result.stdout.match(/page-probe (.*)\n/);
    assert.ok(line, `no report; stderr: ${result.stderr}`);
    assert.deepEqual(JSON.parse(line[1]), { href: `${APP_ORIGIN}/index.html`, rendered: true });
  });

  test("without the application icon start-up aborts with the host's message", async () => {
    const result = await startHost({}, { executable: process.env.ZELK_ICONLESS_HOST_BINARY });
    assert.equal(result.code, 1, result.stderr);
    assert.match(result.stderr, /^Zelk masaüstü başlatılamadı: uygulama simgesi bulunamadı$/m);
  });

  test("without a display start-up aborts with the host's message", async () => {
    const result = await startHost({ DISPLAY: "", WAYLAND_DISPLAY: "" });
    assert.equal(result.code, 1);
    assert.match(result.stderr, /^Zelk masaüstü başlatılamadı: \S/m);
  });
});
