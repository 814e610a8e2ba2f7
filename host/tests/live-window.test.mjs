// The live socket from the real desktop window: the page on the app scheme opens a WebSocket to the local
// service's "/v1/ws" with a ticket, through the host's proxy setting, and the security policy lets it reach
// the service's socket origin and no other. Run by ctest inside xvfb-run and dbus-run-session.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { serviceCall, startLocalService, startServiceProxy } from "./local-service.mjs";
import { startHostSession, temporaryHome } from "./webdriver.mjs";

const BUILD_SERVICE_ORIGIN = new URL(process.env.ZELK_SERVICE_ORIGIN ?? "http://127.0.0.1:8787").origin;
const SOCKET_ORIGIN = BUILD_SERVICE_ORIGIN.replace(/^http/, "ws");
const APP_ID = "app.brontavel.desktop";

/**
 * Asks the service for a ticket and opens the socket with it, as the client does; resolves with what the
 * socket did: the negotiated protocol, the first frame's bytes, and the reply to a ping sent as JSON text.
 */
const OPEN_LIVE_SOCKET = `
  const [service, token] = arguments;
  const reply = await fetch(service + "/v1/ws/ticket", { method: "POST", headers: { Authorization: "Bearer " + token } });
  const { ticket } = await reply.json();
  const url = service.replace(/^http/, "ws") + "/v1/ws?ticket=" + encodeURIComponent(ticket);
  return await new Promise((resolve) => {
    const ws = new WebSocket(url, ["zelk.pb"]);
    ws.binaryType = "arraybuffer";
    const frames = [];
    const text = (data) => typeof data === "string" ? data : new TextDecoder().decode(data);
    ws.onopen = () => ws.send(JSON.stringify({ v: 1, type: "ping", id: "window-ping" }));
    ws.onmessage = (event) => {
      frames.push({ binary: typeof event.data !== "string", text: text(event.data) });
      if (frames.some((frame) => frame.text.includes("window-ping"))) {
        resolve({ protocol: ws.protocol, frames });
        ws.close();
      }
    };
    ws.onclose = (event) => resolve({ closed: event.code, frames });
  });`;

/** Opens a socket to `url` and reports whether the page let it out (a policy violation) or it opened. */
const TRY_SOCKET = `
  const [url] = arguments;
  return await new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (event) => resolve("blocked: " + event.violatedDirective), { once: true });
    try {
      const ws = new WebSocket(url);
      ws.onopen = () => { resolve("open"); ws.close(); };
      ws.onerror = () => setTimeout(() => resolve("error"), 500);
    } catch (error) {
      resolve("blocked: " + error.name);
    }
  });`;

describe("the live socket in the real desktop window", { timeout: 180_000 }, () => {
  const home = temporaryHome();
  let service;
  let proxy;
  let session;
  let stranger;

  before(async () => {
    service = await startLocalService();
    proxy = await startServiceProxy(BUILD_SERVICE_ORIGIN, service.url);
    const settings = join(home.env.XDG_CONFIG_HOME, APP_ID);
    mkdirSync(settings, { recursive: true });
    const record = { enabled: true, scheme: "http", host: "127.0.0.1", port: proxy.port, username: "" };
    writeFileSync(join(settings, "proxy.json"), JSON.stringify(record));
    // A socket server on another origin that the policy must keep the page away from.
    stranger = createServer((socket) => socket.destroy());
    await new Promise((resolve) => stranger.listen(0, "127.0.0.1", resolve));
    session = await startHostSession({ env: home.env });
    await session.waitFor("return document.readyState === 'complete'");
  });

  after(async () => {
    await session?.close();
    await proxy?.close();
    await service?.stop();
    stranger?.close();
    home.remove();
  });

  test("the policy's connect-src names the service's socket origin", async () => {
    const policy = await session.execute(
      "return fetch('/index.html').then((r) => r.headers.get('content-security-policy'))",
    );
    const connect = policy.match(/connect-src ([^;]+)/)[1].split(" ");
    assert.ok(connect.includes(SOCKET_ORIGIN), `${SOCKET_ORIGIN} in ${connect.join(" ")}`);
    const sockets = connect.filter((source) => /^wss?:/.test(source));
    assert.equal(sockets[0], SOCKET_ORIGIN, "the service's socket origin comes first of the socket sources");
    assert.ok(!sockets.some((source) => source === "ws:" || source === "wss:" || source.includes("*")));
  });

  test("a socket with a ticket opens from the app scheme, through the proxy, and speaks the binary form", async () => {
    const { access_token: token } = await serviceCall(service.url, "/v1/test/session", { username: "window" });
    const outcome = await session.execute(OPEN_LIVE_SOCKET, [BUILD_SERVICE_ORIGIN, token]);
    assert.equal(outcome.protocol, "zelk.pb", JSON.stringify(outcome));
    assert.ok(outcome.frames[0].binary && outcome.frames[0].text.includes("hello.ok"), JSON.stringify(outcome));
    assert.ok(outcome.frames.some((frame) => frame.binary && frame.text.includes("pong")));
    assert.ok(
      proxy.seen.some(
        (call) =>
          (call.method === "UPGRADE" && call.path === "/v1/ws") ||
          (call.method === "CONNECT" && call.path === new URL(BUILD_SERVICE_ORIGIN).host),
      ),
      `the socket went through the proxy: ${JSON.stringify(proxy.seen)}`,
    );
  });

  test("a socket to any other origin is refused by the page's policy", async () => {
    const outcome = await session.execute(TRY_SOCKET, [`ws://127.0.0.1:${stranger.address().port}/v1/ws`]);
    assert.match(outcome, /^blocked/);
  });
});
