// Runs the ratchet workloads inside the desktop host's web view (WebKitGTK, on the app's own origin) and
// prints every round per backend as one JSON line. Started by run.mjs under Xvfb, in a process group
// that run.mjs ends, so the host and its driver never outlive it.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { startHostSession } from "../../host/tests/webdriver.mjs";

const ROUNDS = 3;
const code = readFileSync(process.env.RATCHET_WORKLOADS, "utf8");
const session = await startHostSession({ binary: resolve(process.env.ZELK_HOST_BINARY) });

/**
 * One measurement, started in the page and collected by short polls: a WebDriver command has 30 s,
 * and a round on a busy machine may take longer.
 */
async function measure(which, sessions, messages) {
  await session.execute(
    `window.ratchetRound = { done: false };
     ratchetWorkloads.measure(arguments[0], arguments[1], arguments[2]).then(
       (rates) => { window.ratchetRound = { done: true, rates }; },
       (error) => { window.ratchetRound = { done: true, error: String(error) }; });`,
    [which, sessions, messages],
  );
  for (;;) {
    await sleep(1000);
    // The noble rounds never yield to the page's event loop, so a poll may time out while one runs; the
    // next poll gets through once it ends (run.mjs bounds the whole run).
    const round = await session.execute("return window.ratchetRound;").catch(() => undefined);
    if (round?.done) {
      if (round.error) throw new Error(`${which}: ${round.error}`);
      return round.rates;
    }
  }
}

try {
  // A busy machine can take long to bring the window up.
  await session.waitFor("return document.readyState === 'complete'", { timeout: 120_000 });
  await session.execute(`${code}\nwindow.ratchetWorkloads = ratchetWorkloads;`);
  await measure("noble", 2, 50);
  await measure("native", 5, 200);
  const rounds = { native: [], noble: [] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const which of ["noble", "native"]) rounds[which].push(await measure(which, 10, 200));
  }
  console.log(JSON.stringify({ rounds }));
} finally {
  await session.close();
}
