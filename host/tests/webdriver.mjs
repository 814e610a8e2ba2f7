// Starts the desktop host under WebKitWebDriver (W3C WebDriver over HTTP) so tests can drive the real
// window. Needs a host built with ZELK_AUTOMATION=ON and a display (run under xvfb-run).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export const APP_ORIGIN = "zelk-app://localhost";

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Fresh XDG directories, so each run starts like a first start and leaves nothing behind. */
export function temporaryHome() {
  const root = mkdtempSync(join(tmpdir(), "zelk-host-"));
  return {
    root,
    env: {
      XDG_DATA_HOME: join(root, "data"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_CONFIG_HOME: join(root, "config"),
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

/** Child process ids of a process (Linux /proc). */
export function childPids(pid) {
  try {
    const tasks = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
    return tasks ? tasks.split(/\s+/).map(Number) : [];
  } catch {
    return [];
  }
}

export const isRunning = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) Z/.test(stat); // a zombie has ended
  } catch {
    return false;
  }
};

class WebDriverError extends Error {}

export class HostSession {
  constructor(driver, base, id, home) {
    this.driver = driver;
    this.base = base;
    this.id = id;
    this.home = home;
  }

  /** One WebDriver command; returns its value or throws with the driver's message. */
  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(30_000),
    });
    const reply = await response.json();
    if (!response.ok) throw new WebDriverError(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    return reply.value;
  }

  /** Runs a function body in the page (arguments as `arguments[i]`); awaits a returned promise. */
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  /** Repeats `execute` until it returns a truthy value or the time is up. */
  async waitFor(script, { timeout = 15_000, args = [] } = {}) {
    const until = Date.now() + timeout;
    let last;
    while (Date.now() < until) {
      try {
        last = await this.execute(script, args);
        if (last) return last;
      } catch (error) {
        last = error; // the page may still be loading
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for: ${script} (last: ${last})`);
  }

  url() {
    return this.command("GET", "/url");
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  async findElement(css) {
    const found = await this.command("POST", "/element", { using: "css selector", value: css });
    return Object.values(found)[0];
  }

  click(element) {
    return this.command("POST", `/element/${element}/click`, {});
  }

  elementText(element) {
    return this.command("GET", `/element/${element}/text`);
  }

  /** The host's process id (the driver's child). */
  hostPid() {
    return childPids(this.driver.pid)[0];
  }

  /** Ends the session and the driver; removes the temporary home. Safe to call twice. */
  async close() {
    if (this.closed) return;
    this.closed = true;
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE", signal: AbortSignal.timeout(10_000) }).catch(
      () => {},
    );
    this.driver.kill("SIGTERM");
    await new Promise((resolve) => (this.driver.exitCode !== null ? resolve() : this.driver.once("exit", resolve)));
    this.home?.remove();
  }
}

/**
 * Starts WebKitWebDriver and a WebDriver session whose browser is the host binary.
 * options.binary: path of zelk-desktop (default: $ZELK_HOST_BINARY); options.env: extra environment.
 */
export async function startHostSession({ binary = process.env.ZELK_HOST_BINARY, env = {} } = {}) {
  if (!binary) throw new Error("set ZELK_HOST_BINARY to the zelk-desktop built with ZELK_AUTOMATION=ON");
  const home = temporaryHome();
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...home.env, ...env },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;
  try {
    for (let ready = false; !ready; await sleep(50)) {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
      ready = await fetch(`${base}/status`)
        .then((r) => r.json())
        .then((s) => s.value?.ready === true)
        .catch(() => false);
    }
    const response = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
      }),
      signal: AbortSignal.timeout(30_000),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`new session: ${reply.value?.error}: ${reply.value?.message}`);
    return new HostSession(driver, base, reply.value.sessionId, home);
  } catch (error) {
    driver.kill("SIGTERM");
    home.remove();
    throw error;
  }
}
