// Runs the ratchet workloads inside the desktop host's web view (WebKitGTK, on the app's own origin) and
// prints the best of three rounds per backend as one JSON line. Started by run.mjs under Xvfb.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { startHostSession } from "../../host/tests/webdriver.mjs";

const code = readFileSync(process.env.RATCHET_WORKLOADS, "utf8");
const session = await startHostSession({ binary: resolve(process.env.ZELK_HOST_BINARY) });
try {
  await session.waitFor("return document.readyState === 'complete'");
  const measure = (which, sessions, messages) =>
    session.execute(`${code}\nreturn ratchetWorkloads.measure(arguments[0], arguments[1], arguments[2]);`, [
      which,
      sessions,
      messages,
    ]);
  // Each WebDriver command must finish within 30 s, so the rounds here are smaller than in Node.
  await measure("native", 3, 50);
  const results = [];
  for (const which of ["native", "noble"]) {
    const rounds = [];
    for (let round = 0; round < 3; round++) rounds.push(await measure(which, 20, 400));
    results.push({
      backend: which,
      setupMs: Math.min(...rounds.map((r) => r.setupMs)),
      oneWayPerSecond: Math.max(...rounds.map((r) => r.oneWayPerSecond)),
      pingPongPerSecond: Math.max(...rounds.map((r) => r.pingPongPerSecond)),
    });
  }
  console.log(JSON.stringify(results));
} finally {
  await session.close();
}
