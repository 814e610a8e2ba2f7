// Starts the local service as a child process for end-to-end tests, host tests and benchmarks: a free
// port, storage in memory and test controls on unless `env` says otherwise. Resolves once it listens.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const serviceDir = join(import.meta.dirname, "..");

/** @param {{ env?: Record<string, string>, timeout?: number }} [options] */
export async function startLocalService({ env = {}, timeout = 60_000 } = {}) {
  const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
    cwd: serviceDir,
    env: {
      ...process.env,
      ZELK_SERVICE_PORT: "0",
      ZELK_SERVICE_DATA: "",
      ZELK_TEST_CONTROLS: "1",
      ...env,
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    if ((await Promise.race([exited, sleep(5000, "late")])) === "late") child.kill("SIGKILL");
  };
  try {
    const url = await new Promise((resolve, reject) => {
      let output = "";
      const timer = setTimeout(() => reject(new Error("the local service did not start in time")), timeout);
      child.stdout.on("data", (chunk) => {
        output += chunk;
        const found = /listening on (http:\/\/\S+)/.exec(output);
        if (found) {
          clearTimeout(timer);
          resolve(found[1]);
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the local service exited (${code})`));
      });
    });
    child.stdout.resume();
    return { url, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
