import { resolve } from "node:path";
import preact from "@preact/preset-vite";
import type { BrowserContext } from "playwright-core";
import { build } from "vite";

export const HARNESS_PATH = "/e2e-harness/";

const PAGE = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>harness</title></head>
<body><div id="root"></div><script type="module" src="${HARNESS_PATH}harness.js"></script></body></html>`;

/** Bundles the harness page in memory. */
export async function buildHarness(): Promise<Map<string, string | Uint8Array>> {
  const output = await build({
    configFile: false,
    root: resolve(import.meta.dirname, "../.."),
    base: HARNESS_PATH,
    logLevel: "warn",
    plugins: [preact()],
    build: {
      write: false,
      target: "es2022",
      rollupOptions: {
        input: resolve(import.meta.dirname, "slotsHarness.tsx"),
        output: { entryFileNames: "harness.js", chunkFileNames: "[name]-[hash].js" },
      },
    },
  });
  const files = new Map<string, string | Uint8Array>([["index.html", PAGE]]);
  for (const result of Array.isArray(output) ? output : [output]) {
    if (!("output" in result)) continue;
    for (const item of result.output)
      files.set(item.fileName, item.type === "chunk" ? item.code : item.source);
  }
  return files;
}

/** Serves the harness under the service's origin, so it shares storage with the real client. */
export async function serveHarness(
  context: BrowserContext,
  origin: string,
  files: Map<string, string | Uint8Array>,
) {
  await context.route(`${origin}${HARNESS_PATH}**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(HARNESS_PATH.length) || "index.html";
    const body = files.get(name);
    if (body === undefined) return route.fulfill({ status: 404, body: "" });
    const contentType = name.endsWith(".html") ? "text/html" : "text/javascript";
    return route.fulfill({
      status: 200,
      contentType,
      body: typeof body === "string" ? body : Buffer.from(body),
    });
  });
}
