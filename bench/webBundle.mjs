// Bundles one module of the client in memory with the web build's own Vite, for a benchmark to load
// in Node or serve to a browser.
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const webDir = join(import.meta.dirname, "..", "web");
const { build } = await import(
  pathToFileURL(createRequire(join(webDir, "package.json")).resolve("vite")).href
);

/**
 * The output files (chunks and assets) of `entry` built as a library of `format`; `oneFile` puts
 * what the module loads later into the one chunk.
 */
export async function bundleModule(
  entry,
  { format = "es", name, fileName, minify = false, oneFile = false },
) {
  const output = await build({
    configFile: false,
    root: webDir,
    logLevel: "silent",
    build: {
      write: false,
      minify,
      lib: { entry, formats: [format], name, fileName },
      rollupOptions: { output: oneFile ? { codeSplitting: false } : {} },
    },
  });
  return (Array.isArray(output) ? output[0] : output).output;
}
