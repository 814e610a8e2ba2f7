// The host as a desktop citizen under Xvfb: its tray icon and menu (read through a status-notifier watcher
// of the test's own), start-up without the tray library, one instance per user, and "zelk://" links
// opened by another program. Run by ctest inside xvfb-run and dbus-run-session.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { isRunning, startHostSession, temporaryHome } from "./webdriver.mjs";

const binary = process.env.ZELK_HOST_BINARY;
const here = dirname(fileURLToPath(import.meta.url));
const trayTool = join(here, "status-notifier-watcher.py");

/** Polls `probe` until it returns a truthy value; fails with `what` (a text or a function giving one). */
async function eventually(probe, what, timeout = 20_000) {
  for (const until = Date.now() + timeout; Date.now() < until; await sleep(100)) {
    const value = await probe();
    if (value) return value;
  }
  assert.fail(`timed out: ${typeof what === "function" ? what() : what}`);
}

/** Ids of the mapped top-level windows titled "Zelk". */
function visibleWindows() {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Zelk$"], { encoding: "utf8" })
      .trim()
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Starts the host directly, as a user does; output is collected as it comes. */
function launch(args = [], env = {}) {
  const home = temporaryHome();
  const host = spawn(binary, args, { env: { ...process.env, ...home.env, ...env } });
  const run = { host, stdout: "", stderr: "", home };
  host.stdout.on("data", (chunk) => {
    run.stdout += chunk;
  });
  host.stderr.on("data", (chunk) => {
    run.stderr += chunk;
  });
  run.exited = new Promise((resolve) => host.on("exit", (code, signal) => resolve({ code, signal })));
  run.stop = async () => {
    if (host.exitCode === null && host.signalCode === null) host.kill("SIGTERM");
    await run.exited;
    home.remove();
  };
  return run;
}

function startWatcher() {
  const watcher = spawn("/usr/bin/python3", [trayTool, "watch"], { stdio: ["ignore", "pipe", "inherit"] });
  const state = { watcher, output: "" };
  watcher.stdout.on("data", (chunk) => {
    state.output += chunk;
  });
  state.item = () => state.output.match(/^item (\S+) (\S+)$/m)?.slice(1);
  return state;
}

const trayCall = (...args) => execFileSync("/usr/bin/python3", [trayTool, ...args], { encoding: "utf8" });

describe("the tray", () => {
  test("its menu holds 'Zelk' then 'Çıkış': 'Zelk' brings the hidden window back, 'Çıkış' ends with 0", async (t) => {
    const watcher = startWatcher();
    t.after(() => watcher.watcher.kill("SIGTERM"));
    await eventually(() => watcher.output.includes("ready"), "the watcher owns its name");
    const run = launch();
    t.after(run.stop);

    const [name, path] = await eventually(watcher.item, () => `the tray icon registers (stderr: ${run.stderr})`);
    const labels = trayCall("menu", name, path).trim().split("\n").map((line) => line.replace(/^\d+ /, ""));
    assert.deepEqual(labels, ["Zelk", "Çıkış"]);

    const [window] = await eventually(() => visibleWindows().length === 1 && visibleWindows(), "the window shows");
    execFileSync("xdotool", ["windowunmap", "--sync", window]);
    assert.deepEqual(visibleWindows(), []);
    trayCall("click", name, path, "Zelk");
    await eventually(() => visibleWindows().includes(window), "'Zelk' shows the window again");

    trayCall("click", name, path, "Çıkış");
    const ended = await Promise.race([run.exited, sleep(15_000).then(() => "still running")]);
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.doesNotMatch(run.stderr, /tepsi/);
  });

  test("without the indicator library the window still starts, and the log says so once", async (t) => {
    const probeHome = temporaryHome();
    t.after(probeHome.remove);
    const probe = join(probeHome.root, "probe.js");
    writeFileSync(
      probe,
      `for (let waited = 0; waited < 15000; waited += 100) {
         if (document.getElementById("root")?.childElementCount > 0) return true;
         await new Promise((resolve) => setTimeout(resolve, 100));
       }
       return false;`,
    );
    const run = launch([], { ZELK_INDICATOR_LIBRARY: "libzelk-no-such-indicator.so.1", ZELK_PAGE_PROBE: probe });
    t.after(run.stop);
    await eventually(
      () => /page-probe true/.test(run.stdout),
      () => `the page renders (stdout: ${run.stdout}, stderr: ${run.stderr})`,
    );
    assert.equal(visibleWindows().length, 1);
    assert.equal(run.stderr.match(/sistem tepsisi kullanılamıyor/g)?.length, 1, run.stderr);
    assert.match(run.stderr, /libzelk-no-such-indicator/);
  });
});

describe("one instance per user", () => {
  test("a second launch raises the running window and ends; a zelk:// link reaches that window", async (t) => {
    const session = await startHostSession();
    t.after(() => session.close());
    await session.waitFor("return document.readyState === 'complete' && !!window.__zelkHost");
    await session.execute("window.__firstPage = true; return true");
    const pid = session.hostPid();
    const [window] = await eventually(() => visibleWindows().length === 1 && visibleWindows(), "the window shows");
    execFileSync("xdotool", ["windowunmap", "--sync", window]);

    const second = launch();
    const ended = await Promise.race([second.exited, sleep(15_000).then(() => "still running")]);
    await second.stop();
    assert.deepEqual(ended, { code: 0, signal: null }, second.stderr);
    await eventually(() => visibleWindows().includes(window), "the first window is shown again");
    assert.ok(isRunning(pid));
    assert.equal(await session.execute("return window.__firstPage === true"), true, "the page was left alone");

    // Another program opens a contact link through the desktop entry the package installs.
    const home = temporaryHome();
    t.after(home.remove);
    const entry = readFileSync(process.env.ZELK_DESKTOP_ENTRY, "utf8").replace(/^Exec=\S+/m, `Exec=${binary}`);
    const applications = join(home.env.XDG_DATA_HOME, "applications");
    mkdirSync(applications, { recursive: true });
    writeFileSync(join(applications, "app.brontavel.desktop.desktop"), entry);
    mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(
      join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/zelk=app.brontavel.desktop.desktop\n",
    );
    execFileSync("xdg-open", ["zelk://add?u=%40alice&t=tok3n"], {
      env: { ...process.env, ...home.env, XDG_CURRENT_DESKTOP: "X-Generic" },
      stdio: "inherit",
    });
    const search = await session.waitFor("return location.search.length > 1 && location.search", { timeout: 20_000 });
    assert.equal(search, "?add=alice&add_t=tok3n");
    assert.ok(isRunning(pid));
    assert.equal(visibleWindows().length, 1, "no second window");
  });
});
