// Size of the JavaScript a page needs before its first render: the start page's module scripts and
// modulepreloads, and every chunk they import statically (dynamic imports load later and do not count).
// Usage: node bench/initial-js.mjs [dist directory] [--check]   (--check: exit 1 above the gzip limit)
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

export const GZIP_LIMIT_BYTES = 30 * 1024;

const PAGE = new URL("http://dist.invalid/index.html");

function attribute(tag, name) {
  return new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, "i")
    .exec(tag)
    ?.slice(1)
    .find(Boolean);
}

/** Module script sources and modulepreload targets of a start page, as addresses. */
export function pageEntries(html) {
  const entries = [];
  for (const [tag] of html.matchAll(/<(?:script|link)\b[^>]*>/gi)) {
    const isScript = /^<script/i.test(tag);
    const wanted = isScript ? attribute(tag, "type") === "module" : attribute(tag, "rel") === "modulepreload";
    const target = attribute(tag, isScript ? "src" : "href");
    if (wanted && target) entries.push(new URL(target, PAGE));
  }
  return entries;
}

/** Addresses named by a module's static imports and re-exports (never `import(...)`). */
export function staticImports(code) {
  const found = [];
  for (const match of code.matchAll(/\b(?:import|export)\s*(?:[^"'();]*?\bfrom\s*)?["']([^"']+)["']/g)) {
    found.push(match[1]);
  }
  return found;
}

/** Every initial JS file of the built client in `dist`, with raw and gzip (level 9) sizes in bytes. */
export function initialJs(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const pending = pageEntries(html);
  const seen = new Set();
  const files = [];
  while (pending.length > 0) {
    const address = pending.shift();
    if (address.origin !== PAGE.origin || seen.has(address.pathname)) continue;
    seen.add(address.pathname);
    const bytes = readFileSync(join(dist, decodeURIComponent(address.pathname)));
    files.push({
      path: address.pathname.slice(1),
      raw: bytes.length,
      gzip: gzipSync(bytes, { level: 9 }).length,
    });
    for (const imported of staticImports(bytes.toString("utf8"))) {
      // Bare names cannot be loaded by a page; only relative and absolute addresses lead to files.
      if (/^(?:\.{0,2}\/|[a-z]+:)/i.test(imported)) pending.push(new URL(imported, address));
    }
  }
  const sum = (key) => files.reduce((total, file) => total + file[key], 0);
  return { files, raw: sum("raw"), gzip: sum("gzip") };
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const check = args.includes("--check");
  const dist = args.find((arg) => !arg.startsWith("--")) ?? join(import.meta.dirname, "..", "web", "dist");
  let result;
  try {
    result = initialJs(dist);
  } catch (error) {
    console.error(`initial JS: cannot read the built client in ${dist} (build it: cd web && npx vite build)`);
    console.error(String(error));
    process.exit(2);
  }
  for (const file of result.files) {
    console.log(
      `  ${file.path.padEnd(48)} ${String(file.raw).padStart(8)} raw ${String(file.gzip).padStart(8)} gzip`,
    );
  }
  const over = result.gzip > GZIP_LIMIT_BYTES;
  console.log(
    `initial JS: ${result.files.length} file(s), ${kb(result.raw)} raw, ${kb(result.gzip)} gzip` +
      ` (limit ${kb(GZIP_LIMIT_BYTES)} gzip${over ? ", over" : ""})`,
  );
  if (check && over) process.exit(1);
}
