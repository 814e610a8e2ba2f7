// Ratchet benchmark: the client's ratchet (platform X25519 and the noble fallback) against the reference
// library, in one Node run, then the client's ratchet in Chromium. Targets against the reference:
// ping-pong at least 0.8x its rate, one direction at least 2x, set-up at most 2x its time.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { measureLibsignal } from "./libsignal.mjs";

const webDir = resolve(import.meta.dirname, "../../web");
const fromWeb = createRequire(join(webDir, "package.json"));
const { build } = await import(pathToFileURL(fromWeb.resolve("vite")).href);
const { chromium } = fromWeb("playwright-core");

async function bundleWorkloads(format = "es") {
  const output = await build({
    configFile: false,
    root: webDir,
    logLevel: "silent",
    build: {
      write: false,
      minify: true,
      lib: {
        entry: join(import.meta.dirname, "workloads.ts"),
        formats: [format],
        name: "ratchetWorkloads",
        fileName: "workloads",
      },
    },
  });
  const first = Array.isArray(output) ? output[0] : output;
  return first.output.find((item) => item.type === "chunk").code;
}

/** The desktop web view: the host built for automation, driven over WebDriver under Xvfb. */
function inDesktopWebView(reference, script) {
  const binary = process.env.ZELK_HOST_BINARY;
  if (!binary || !existsSync(binary)) {
    console.log("ratchet: desktop web view skipped (no host built for automation)");
    return;
  }
  const result = spawnSync(
    "xvfb-run",
    [
      "-a",
      "-s",
      "-screen 0 1280x800x24",
      "dbus-run-session",
      "--",
      "node",
      join(import.meta.dirname, "desktop.mjs"),
    ],
    { encoding: "utf8", env: { ...process.env, RATCHET_WORKLOADS: script }, timeout: 600_000 },
  );
  const line = result.stdout.split("\n").find((text) => text.startsWith("[{"));
  if (!line) {
    console.log(
      `ratchet: desktop web view failed: ${
        `${result.stderr}\n${result.stdout}`
          .split("\n")
          .find((text) => /Error/.test(text) && !text.startsWith("dbus-daemon")) ?? `exit ${result.status}`
      }`,
    );
    return;
  }
  for (const rates of JSON.parse(line)) {
    console.log(`ratchet: client, ${rates.backend} X25519 (desktop web view): ${format(rates, reference)}`);
  }
}

async function inChromium(code) {
  const page = `<!doctype html><meta charset="utf-8"><script type="module">
import * as workloads from "/workloads.js"; window.workloads = workloads;</script>`;
  const server = createServer((req, res) => {
    if (req.url === "/workloads.js") res.writeHead(200, { "Content-Type": "text/javascript" }).end(code);
    else res.writeHead(200, { "Content-Type": "text/html" }).end(page);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const profile = mkdtempSync(join(tmpdir(), "zelk-bench-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
    ],
  });
  try {
    const tab = await context.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction(() => window.workloads !== undefined);
    await tab.evaluate(() => window.workloads.measure("native", 5, 200));
    const rounds = { native: [], noble: [] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const which of ["native", "noble"]) {
        rounds[which].push(await tab.evaluate((which) => window.workloads.measure(which), which));
      }
    }
    return [best(rounds.native), best(rounds.noble)];
  } finally {
    await context.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const ROUNDS = 3;

function best(results) {
  return {
    backend: results[0].backend,
    setupMs: Math.min(...results.map((r) => r.setupMs)),
    oneWayPerSecond: Math.max(...results.map((r) => r.oneWayPerSecond)),
    pingPongPerSecond: Math.max(...results.map((r) => r.pingPongPerSecond)),
  };
}

const format = (rates, reference) => {
  const ratio = (value, base) => (reference ? ` (${(value / base).toFixed(2)}x)` : "");
  return [
    `set-up ${rates.setupMs.toFixed(2)} ms${ratio(rates.setupMs, reference?.setupMs)}`,
    `one direction ${Math.round(rates.oneWayPerSecond)}/s${ratio(rates.oneWayPerSecond, reference?.oneWayPerSecond)}`,
    `ping-pong ${Math.round(rates.pingPongPerSecond)}/s${ratio(rates.pingPongPerSecond, reference?.pingPongPerSecond)}`,
  ].join(", ");
};

const code = await bundleWorkloads();
const scratch = mkdtempSync(join(tmpdir(), "zelk-bench-"));
try {
  const file = join(scratch, "workloads.mjs");
  writeFileSync(file, code);
  const workloads = await import(pathToFileURL(file).href);
  // A short round of each first, so every contender runs compiled code.
  await measureLibsignal(5, 200);
  await workloads.measure("native", 5, 200);
  await workloads.measure("noble", 2, 50);
  // Interleaved rounds, best of each: the machine is shared, and contention only ever slows a run down.
  const rounds = { reference: [], native: [], noble: [] };
  for (let round = 0; round < ROUNDS; round++) {
    rounds.reference.push(await measureLibsignal());
    rounds.native.push(await workloads.measure("native"));
    rounds.noble.push(await workloads.measure("noble"));
  }
  const reference = best(rounds.reference);
  const node = [best(rounds.native), best(rounds.noble)];
  console.log(`ratchet: reference library (Node): ${format(reference)}`);
  for (const rates of node)
    console.log(`ratchet: client, ${rates.backend} X25519 (Node): ${format(rates, reference)}`);
  const [native] = node;
  const verdicts = [
    ["ping-pong >= 0.8x", native.pingPongPerSecond >= 0.8 * reference.pingPongPerSecond],
    ["one direction >= 2x", native.oneWayPerSecond >= 2 * reference.oneWayPerSecond],
    ["set-up <= 2x time", native.setupMs <= 2 * reference.setupMs],
  ];
  console.log(
    `ratchet: targets (platform X25519, Node): ${verdicts.map(([name, ok]) => `${name} ${ok ? "met" : "MISSED"}`).join("; ")}`,
  );
  for (const rates of await inChromium(code)) {
    console.log(`ratchet: client, ${rates.backend} X25519 (Chromium): ${format(rates, reference)}`);
  }
  const script = join(scratch, "workloads.iife.js");
  writeFileSync(script, await bundleWorkloads("iife"));
  inDesktopWebView(reference, script);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
