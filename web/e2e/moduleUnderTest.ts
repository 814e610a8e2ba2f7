import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build, type Rolldown } from "vite";

/**
 * One client module bundled on its own and served beside the client, so a test drives the real code
 * in Chromium's storage and WebCrypto under the client's own origin.
 */
export async function bundleModule(entryFromWeb: string): Promise<string> {
  const output = (await build({
    configFile: false,
    root: resolve(import.meta.dirname, ".."),
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, "..", entryFromWeb), formats: ["es"], fileName: "module" },
    },
  })) as Rolldown.RolldownOutput | Rolldown.RolldownOutput[];
  const first = Array.isArray(output) ? output[0] : output;
  const chunk = first?.output.find((item) => item.type === "chunk");
  if (chunk?.type !== "chunk") throw new Error(`no bundle for ${entryFromWeb}`);
  return chunk.code;
}

/** Opens the client page at `origin`, then exposes the bundled module as `window[globalName]`. */
export async function openWithModule(
  page: Page,
  origin: string,
  code: string,
  globalName: string,
): Promise<void> {
  const path = `/__module-under-test/${globalName}.js`;
  await page.route(`**${path}`, (route) => route.fulfill({ contentType: "text/javascript", body: code }));
  await page.goto(new URL("/web/", origin).href);
  await page.addScriptTag({
    type: "module",
    content: `import * as found from "${path}"; window[${JSON.stringify(globalName)}] = found;`,
  });
  await page.waitForFunction(
    (name) => (window as unknown as Record<string, unknown>)[name] !== undefined,
    globalName,
  );
}
