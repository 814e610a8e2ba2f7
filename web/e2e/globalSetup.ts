import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { TestProject } from "vitest/node";
import { startLocalService } from "../../service/testing/startLocalService.mjs";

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
  const service = await startLocalService({ env: { ZELK_WEB_DIST: webDist } });
  project.provide("serviceUrl", service.url);
  return service.stop;
}
