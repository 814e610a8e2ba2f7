// Size of the JavaScript a page needs before its first render: the start page's module scripts and
// modulepreloads, and every chunk they import statically (dynamic imports load later and do not count).
// With --sign-in, also every script Chromium loads until the sign-in screen shows its QR code, the
// client served by the local service: boot plus sign-in.
// Usage: node bench/initial-js.mjs [dist directory] [--check] [--sign-in]
//   (--check: exit 1 above a gzip limit)
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

export const GZIP_LIMIT_BYTES = 30 * 1024;
export const SIGN_IN_GZIP_LIMIT_BYTES = 80 * 1024;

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
      gzip: gzipSize(bytes),
    });
    for (const imported of staticImports(bytes.toString("utf8"))) {
      // Bare names cannot be loaded by a page; only relative and absolute addresses lead to files.
      if (/^(?:\.{0,2}\/|[a-z]+:)/i.test(imported)) pending.push(new URL(imported, address));
    }
  }
  const sum = (key) => files.reduce((total, file) => total + file[key], 0);
  return { files, raw: sum("raw"), gzip: sum("gzip") };
}

const gzipSize = (bytes) => gzipSync(bytes, { level: 9 }).length;

/**
 * Every script Chromium loads, from the start page until the sign-in screen shows its QR code (a wide
 * window starts on that tab) and the network has been quiet for half a second, with the dist file's
 * raw and gzip sizes.
 */
export async function signInJs(dist) {
  const { startLocalService } = await import("../service/testing/startLocalService.mjs");
  const { chromium, chromiumOptions } = await import("./chromium.mjs");
  const service = await startLocalService({ env: { ZELK_WEB_DIST: dist } });
  let browser;
  try {
    browser = await chromium.launch(chromiumOptions);
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const scripts = new Set();
    page.on("response", (response) => {
      const { pathname } = new URL(response.url());
      if (pathname.endsWith(".js")) scripts.add(pathname);
    });
    await page.addInitScript(() => localStorage.setItem("zelk.lang", "en"));
    await page.goto(new URL("/web/", service.url).href);
    await page.locator("img.qr-image").waitFor({ timeout: 60_000 });
    await page.waitForLoadState("networkidle");
    const files = [...scripts].map((pathname) => {
      const bytes = readFileSync(join(dist, pathname.replace(/^\/(web|admin)\//, "/")));
      return { path: pathname.replace(/^\/(web|admin)\//, ""), raw: bytes.length, gzip: gzipSize(bytes) };
    });
    const sum = (key) => files.reduce((total, file) => total + file[key], 0);
    return { files, raw: sum("raw"), gzip: sum("gzip") };
  } finally {
    await browser?.close();
    await service.stop();
  }
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

function printFiles(files) {
  for (const file of files) {
    console.log(
      `  ${file.path.padEnd(48)} ${String(file.raw).padStart(8)} raw ${String(file.gzip).padStart(8)} gzip`,
    );
  }
}

/** Prints a total against its limit; true when over. */
function printTotal(label, result, limit) {
  const over = result.gzip > limit;
  console.log(
    `${label}: ${result.files.length} file(s), ${kb(result.raw)} raw, ${kb(result.gzip)} gzip` +
      ` (limit ${kb(limit)} gzip${over ? ", over" : ""})`,
  );
  return over;
}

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
  printFiles(result.files);
  let over = printTotal("initial JS", result, GZIP_LIMIT_BYTES);
  if (args.includes("--sign-in")) {
    const signIn = await signInJs(dist);
    printFiles(signIn.files);
    over =
      printTotal("boot plus sign-in (Chromium, local service)", signIn, SIGN_IN_GZIP_LIMIT_BYTES) || over;
  }
  if (check && over) process.exit(1);
}
