// Programs a benchmark starts, each in a process group of its own, so that everything they start in
// turn (Xvfb, a bus, a driver, the host) ends with them: at a time-out, on Ctrl-C and at exit.
import { spawn } from "node:child_process";
import { constants } from "node:os";

const running = new Set();

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // the group has already ended
  }
}

let hooked = false;
function endAllOnExit() {
  if (hooked) return;
  hooked = true;
  process.on("exit", () => {
    for (const pid of running) signalGroup(pid, "SIGKILL");
  });
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => process.exit(128 + constants.signals[signal]));
  }
}

/**
 * Runs a program in a new process group and collects its output. After `timeoutMs` the group gets
 * SIGTERM, then SIGKILL 5 s later; once the program ends, whatever it left in its group is killed.
 */
export function runInGroup(command, args, { env = process.env, timeoutMs }) {
  endAllOnExit();
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
    running.add(child.pid);
    let stdout = "";
    let stderr = "";
    let timedOut = false;
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
    });
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
    });
    let killer;
    const timer = setTimeout(() => {
      timedOut = true;
      signalGroup(child.pid, "SIGTERM");
      killer = setTimeout(() => signalGroup(child.pid, "SIGKILL"), 5000);
    }, timeoutMs);
    child.once("error", reject);
    // Anything left in the group would hold the output open: it goes as soon as the program ends.
    child.once("exit", () => {
      clearTimeout(timer);
      clearTimeout(killer);
      signalGroup(child.pid, "SIGKILL");
      running.delete(child.pid);
    });
    child.once("close", (status) => resolve({ status, stdout, stderr, timedOut }));
  });
}
