// Start to first paint and memory (PSS of the process tree) of the desktop host, against a bare
// WebKitGTK window and headless chromium loading the same client files; initial JS size.
// Run through host-start.sh (needs a display, the host built with automation, the bare window built).
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { chromium, chromiumOptions } from "./chromium.mjs";
import { initialJs } from "./initial-js.mjs";

const repo = join(import.meta.dirname, "..");
const dist = join(repo, "web", "dist");
const probeFile = join(import.meta.dirname, "first-paint-probe.js");
const probeBody = readFileSync(probeFile, "utf8");
const runs = Number(process.env.BENCH_RUNS ?? 5);
const settleMs = 1500; // memory is read this long after first paint
const hostBinary = process.env.ZELK_HOST_BINARY ?? join(repo, "build", "host-bench", "zelk-desktop");
const bareBinary = process.env.BARE_WINDOW_BINARY ?? join(repo, "build", "bench", "bare-window");

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function descendants(pid) {
  let children = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const listed = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (listed) children = children.concat(listed.split(/\s+/).map(Number));
    }
  } catch {}
  return children.flatMap((child) => [child, ...descendants(child)]);
}

/** Proportional set size of a process and all its descendants, in MB. */
function treePssMb(pid) {
  let kb = 0;
  for (const member of [pid, ...descendants(pid)]) {
    try {
      const match = readFileSync(`/proc/${member}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (match) kb += Number(match[1]);
    } catch {}
  }
  return kb / 1024;
}

function stopTree(child) {
  const members = [child.pid, ...descendants(child.pid)];
  for (const pid of members.reverse()) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
}

/** Starts a program that prints "page-probe <json>"; returns start-to-paint ms and PSS MB. */
async function measureWindow(command, args, env) {
  const home = mkdtempSync(join(tmpdir(), "zelk-bench-"));
  const started = Date.now();
  const child = spawn(command, args, {
    env: {
      ...process.env,
      NO_AT_BRIDGE: "1",
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_CONFIG_HOME: join(home, "config"),
      ZELK_PAGE_PROBE: probeFile,
      ...env,
    },
    stdio: ["ignore", "pipe", "ignore"],
  });
  try {
    const report = await new Promise((resolve, reject) => {
      let out = "";
      const timer = setTimeout(() => reject(new Error(`${command}: no page probe within 30 s`)), 30_000);
      child.stdout.on("data", (chunk) => {
        out += chunk;
        const line = out.match(/page-probe (.*)\n/);
        if (line) {
          clearTimeout(timer);
          resolve(JSON.parse(line[1]));
        }
      });
      child.on("exit", (code) => reject(new Error(`${command} exited with ${code}`)));
    });
    await sleep(settleMs);
    return { startMs: report.firstPaintEpochMs - started, pssMb: treePssMb(child.pid) };
  } finally {
    stopTree(child);
    rmSync(home, { recursive: true, force: true });
  }
}

/** The same files over HTTP for chromium. */
async function serveDist() {
  const types = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".svg": "image/svg+xml",
  };
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(
      /^(\.\.[/\\])+/,
      "",
    );
    let file = join(dist, path === "/" ? "index.html" : path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(dist, "index.html");
      body = readFileSync(file);
    }
    response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

async function measureChromium(url) {
  const started = Date.now();
  const browser = await chromium.launch(chromiumOptions); // playwright gives each launch a fresh profile
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(url);
    const report = await page.evaluate(`(async () => { ${probeBody} })()`);
    await sleep(settleMs);
    // Playwright starts chromium as a direct child of this process.
    const browserPid = descendants(process.pid).find((pid) => {
      try {
        return (
          readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("chrom") &&
          readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1] === String(process.pid)
        );
      } catch {
        return false;
      }
    });
    return { startMs: report.firstPaintEpochMs - started, pssMb: treePssMb(browserPid) };
  } finally {
    await browser.close();
  }
}

const server = await serveDist();
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const results = { host: [], bare: [], chromium: [] };
for (let run = 0; run < runs; run++) {
  // Interleaved, so a busy moment of the machine touches every program alike.
  results.host.push(await measureWindow(hostBinary, []));
  results.bare.push(await measureWindow(bareBinary, [dist]));
  results.chromium.push(await measureChromium(url));
}
server.close();

const summary = Object.fromEntries(
  Object.entries(results).map(([name, list]) => [
    name,
    { startMs: median(list.map((r) => r.startMs)), pssMb: median(list.map((r) => r.pssMb)) },
  ]),
);
const ratio = (a, b) => (a / b).toFixed(2);
const js = initialJs(dist);
console.log(`host start and memory, median of ${runs} runs (start = exec to first contentful paint)`);
console.log("                    start ms   PSS MB");
for (const [name, { startMs, pssMb }] of Object.entries(summary)) {
  console.log(`  ${name.padEnd(16)} ${startMs.toFixed(0).padStart(8)} ${pssMb.toFixed(0).padStart(8)}`);
}
console.log(
  `  host / chromium:   start ${ratio(summary.host.startMs, summary.chromium.startMs)}  memory ${ratio(summary.host.pssMb, summary.chromium.pssMb)}`,
);
console.log(
  `  host / bare:       start ${ratio(summary.host.startMs, summary.bare.startMs)}  memory ${ratio(summary.host.pssMb, summary.bare.pssMb)}`,
);
console.log(
  `initial JS: ${js.files.length} file(s), ${(js.raw / 1024).toFixed(1)} KB raw, ${(js.gzip / 1024).toFixed(1)} KB gzip`,
);
