// Ratchet benchmark: set-up, one direction and ping-pong. Every ratio compares like with like:
// - Node: the client's ratchet against the reference library, same runtime and same work, except that
//   the reference library makes ML-KEM-1024 post-quantum prekeys and the client ML-KEM-768. Targets: set-up at most 2x its time, ping-pong at least 0.8x and one direction at least
//   2x its rate.
// - Chromium and the desktop web view, where the reference library cannot run: the client's ratchet on
//   the platform's X25519 (WebCrypto) against the same ratchet on noble, in that runtime.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium, chromiumOptions } from "../chromium.mjs";
import { runInGroup } from "../processGroup.mjs";
import { bundleModule } from "../webBundle.mjs";
import { measureLibsignal } from "./libsignal.mjs";

const ROUNDS = 3;
const DESKTOP_TIMEOUT_MS = 15 * 60_000;
async function bundleWorkloads(format) {
  const output = await bundleModule(join(import.meta.dirname, "workloads.ts"), {
    format,
    name: "ratchetWorkloads",
    fileName: "workloads",
    minify: true,
    oneFile: true,
  });
  return output.find((item) => item.type === "chunk").code;
}

/** Best of several rounds: the machine is shared, and contention only ever slows a run down. */
function best(results) {
  return {
    backend: results[0].backend,
    setupMs: Math.min(...results.map((r) => r.setupMs)),
    oneWayPerSecond: Math.max(...results.map((r) => r.oneWayPerSecond)),
    pingPongPerSecond: Math.max(...results.map((r) => r.pingPongPerSecond)),
  };
}

const LABELS = {
  reference: "reference library",
  native: "client, WebCrypto X25519",
  noble: "client, noble X25519",
};

/** One line of figures; with `base`, each figure's ratio to base's: of its time for set-up, else of its rate. */
function line(rates, base) {
  const ratio = (key, kind) =>
    base ? ` (${(rates[key] / base[key]).toFixed(2)}x the ${base.label}'s ${kind})` : "";
  return [
    `set-up ${rates.setupMs.toFixed(2)} ms${ratio("setupMs", "time")}`,
    `one direction ${Math.round(rates.oneWayPerSecond)}/s${ratio("oneWayPerSecond", "rate")}`,
    `ping-pong ${Math.round(rates.pingPongPerSecond)}/s${ratio("pingPongPerSecond", "rate")}`,
  ].join(", ");
}

/** Prints one runtime's figures: the first entry is the base the others are compared with. */
function report(title, [base, ...others]) {
  console.log(`ratchet, ${title}:`);
  console.log(`  ${LABELS[base.backend]}: ${line(base)}`);
  const named = { ...base, label: base.backend === "reference" ? "reference library" : "noble fallback" };
  for (const rates of others) console.log(`  ${LABELS[rates.backend]}: ${line(rates, named)}`);
}

async function inNode(code, scratch) {
  const file = join(scratch, "workloads.mjs");
  writeFileSync(file, code);
  const workloads = await import(pathToFileURL(file).href);
  // A short round of each first, so every contender runs compiled code.
  await measureLibsignal(5, 200);
  await workloads.measure("native", 5, 200);
  await workloads.measure("noble", 2, 50);
  const rounds = { reference: [], native: [], noble: [] };
  for (let round = 0; round < ROUNDS; round++) {
    rounds.reference.push(await measureLibsignal());
    rounds.native.push(await workloads.measure("native"));
    rounds.noble.push(await workloads.measure("noble"));
  }
  const [reference, native, noble] = [best(rounds.reference), best(rounds.native), best(rounds.noble)];
  report(
    `Node ${process.versions.node}, best of ${ROUNDS} interleaved rounds (ML-KEM-1024 prekeys for the reference, ML-KEM-768 for the client)`,
    [reference, native, noble],
  );
  const verdicts = [
    ["set-up <= 2x its time", native.setupMs <= 2 * reference.setupMs],
    ["ping-pong >= 0.8x its rate", native.pingPongPerSecond >= 0.8 * reference.pingPongPerSecond],
    ["one direction >= 2x its rate", native.oneWayPerSecond >= 2 * reference.oneWayPerSecond],
  ];
  console.log(
    `  targets, client (WebCrypto) against the reference: ${verdicts.map(([name, ok]) => `${name} ${ok ? "met" : "MISSED"}`).join("; ")}`,
  );
}

async function inChromium(code) {
  const page = `<!doctype html><meta charset="utf-8"><script type="module">
import * as workloads from "/workloads.js"; window.workloads = workloads;</script>`;
  const server = createServer((req, res) => {
    if (req.url === "/workloads.js") res.writeHead(200, { "Content-Type": "text/javascript" }).end(code);
    else res.writeHead(200, { "Content-Type": "text/html" }).end(page);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const browser = await chromium.launch(chromiumOptions);
  try {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/`);
    await tab.waitForFunction(() => window.workloads !== undefined);
    await tab.evaluate(() => window.workloads.measure("noble", 2, 50));
    await tab.evaluate(() => window.workloads.measure("native", 5, 200));
    const rounds = { native: [], noble: [] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const which of ["noble", "native"]) {
        rounds[which].push(await tab.evaluate((which) => window.workloads.measure(which), which));
      }
    }
    report(`Chromium ${browser.version()}, best of ${ROUNDS} interleaved rounds`, [
      best(rounds.noble),
      best(rounds.native),
    ]);
  } finally {
    await browser.close();
    server.close();
  }
}

// An unlocked throwaway keyring: a locked one would hold the window at the unlock prompt.
const withSecretService = join(import.meta.dirname, "../../host/tests/with-secret-service.sh");

/** The desktop web view: the host built for automation, driven over WebDriver under Xvfb. */
async function inDesktopWebView(scratch) {
  const binary = process.env.ZELK_HOST_BINARY;
  if (!binary || !existsSync(binary)) {
    console.log("ratchet, desktop web view: skipped (no host built for automation)");
    return;
  }
  const script = join(scratch, "workloads.iife.js");
  writeFileSync(script, await bundleWorkloads("iife"));
  const result = await runInGroup(
    "xvfb-run",
    [
      "-a",
      "-s",
      "-screen 0 1280x800x24",
      "dbus-run-session",
      "--",
      withSecretService,
      "node",
      join(import.meta.dirname, "desktop.mjs"),
    ],
    { env: { ...process.env, RATCHET_WORKLOADS: script }, timeoutMs: DESKTOP_TIMEOUT_MS },
  );
  const found = result.stdout.split("\n").find((text) => text.startsWith("{"));
  if (!found) {
    const reason = result.timedOut
      ? `no result within ${DESKTOP_TIMEOUT_MS / 60_000} minutes`
      : (`${result.stderr}\n${result.stdout}`
          .split("\n")
          .find((text) => /Error/.test(text) && !text.startsWith("dbus-daemon")) ?? `exit ${result.status}`);
    console.log(`ratchet, desktop web view: failed: ${reason}`);
    process.exitCode = 1;
    return;
  }
  const { rounds } = JSON.parse(found);
  report(`desktop web view (WebKitGTK), best of ${rounds.noble.length} interleaved rounds`, [
    best(rounds.noble),
    best(rounds.native),
  ]);
}

const scratch = mkdtempSync(join(tmpdir(), "zelk-bench-"));
try {
  const code = await bundleWorkloads("es");
  await inNode(code, scratch);
  await inChromium(code);
  await inDesktopWebView(scratch);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
