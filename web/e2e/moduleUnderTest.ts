import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build, type Rolldown } from "vite";

/**
 * One client module bundled on its own and served beside the client, so a test drives the real code
 * in Chromium's storage and WebCrypto under the client's own origin.
 */
export interface BundledModule {
  entry: string;
  /** Files the entry loads itself (workers), by absolute path. */
  files: Map<string, string | Uint8Array>;
}

/** `singleFile` keeps lazily imported modules inside the entry, so nothing else is fetched when it loads. */
export async function bundleModule(
  entryFromWeb: string,
  options: { singleFile?: boolean } = {},
): Promise<BundledModule> {
  const output = (await build({
    configFile: false,
    root: resolve(import.meta.dirname, ".."),
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, "..", entryFromWeb), formats: ["es"], fileName: "module" },
      ...(options.singleFile ? { rollupOptions: { output: { inlineDynamicImports: true } } } : {}),
    },
  })) as Rolldown.RolldownOutput | Rolldown.RolldownOutput[];
  const first = Array.isArray(output) ? output[0] : output;
  const [entry, ...others] = first?.output ?? [];
  if (entry?.type !== "chunk") throw new Error(`no bundle for ${entryFromWeb}`);
  const files = new Map(
    others.map((item) => [`/${item.fileName}`, item.type === "chunk" ? item.code : item.source] as const),
  );
  return { entry: entry.code, files };
}

/**
 * Opens a page at `origin`, then exposes the bundled module as `window[globalName]`. The page is the client
 * itself, or with `blank` an empty page of the same origin, for tests whose module must be the only one
 * writing the origin's storage (the client would write its own keys beside it).
 */
export async function openWithModule(
  page: Page,
  origin: string,
  bundled: BundledModule,
  globalName: string,
  options: { blank?: boolean } = {},
): Promise<void> {
  const path = `/__module-under-test/${globalName}.js`;
  for (const [filePath, body] of [[path, bundled.entry] as const, ...bundled.files]) {
    await page.route(new URL(filePath, origin).href, (route) =>
      route.fulfill({
        contentType: "text/javascript",
        body: typeof body === "string" ? body : Buffer.from(body),
      }),
    );
  }
  let address = new URL("/web/", origin).href;
  if (options.blank) {
    address = new URL("/__module-under-test/blank.html", origin).href;
    await page.route(address, (route) =>
      route.fulfill({ contentType: "text/html", body: "<!doctype html><title>module under test</title>" }),
    );
  }
  await page.goto(address);
  await page.addScriptTag({
    type: "module",
    content: `import * as found from "${path}"; window[${JSON.stringify(globalName)}] = found;`,
  });
  await page.waitForFunction(
    (name) => (window as unknown as Record<string, unknown>)[name] !== undefined,
    globalName,
  );
}
