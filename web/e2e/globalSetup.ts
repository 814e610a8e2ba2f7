import { type ChildProcess, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { TestProject } from "vitest/node";

const serviceDir = resolve(import.meta.dirname, "../../service");
const webDist = resolve(import.meta.dirname, "../dist");

declare module "vitest" {
  export interface ProvidedContext {
    serviceUrl: string;
  }
}

/** Starts one local service (in-memory storage, test controls on) for the whole end-to-end run. */
export default async function setup(project: TestProject) {
  if (!existsSync(resolve(webDist, "index.html")))
    throw new Error("web/dist is missing: build the client first");
  const child: ChildProcess = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
    cwd: serviceDir,
    env: {
      ...process.env,
      ZELK_SERVICE_PORT: "0",
      ZELK_SERVICE_DATA: "",
      ZELK_WEB_DIST: webDist,
      ZELK_TEST_CONTROLS: "1",
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolveUrl, reject) => {
    let output = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const found = /listening on (http:\/\/\S+)/.exec(output);
      if (found?.[1]) resolveUrl(found[1]);
    });
    child.once("exit", (code) => reject(new Error(`local service exited (${code})`)));
  });
  project.provide("serviceUrl", url);
  return () => {
    child.kill("SIGTERM");
  };
}
