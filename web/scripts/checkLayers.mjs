// Fails when a folder of src/ imports from a folder above it, or when sibling folders of one layer import
// each other in a circle (a folder and its own sub-folders, such as testing/, may).
// Runs in Node without a build step, so it is plain JavaScript.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, posix, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

/** Higher layers first; folders on one line are peers and may import each other, never in a circle. */
export const LAYERS = [
  ["main"],
  ["app"],
  ["screens"],
  ["session"],
  ["crypto", "kt"],
  ["vault", "i18n"],
  ["api"],
  ["slots", "ui"],
  ["config", "bytes"],
];

/** Folders (or files) of src/ that sit outside the order: styles only, and the compiler's own declarations. */
const OUTSIDE = new Set(["styles", "vite-env.d.ts"]);

/** The layer a source path (relative to src/, with "/") belongs to, or undefined when it sits outside. */
export function layerOf(path) {
  const [first, second] = path.split("/");
  if (OUTSIDE.has(first)) return undefined;
  // A module at the top of src/ (main.tsx, config.ts, bytes.ts) is a layer of its own, with its tests.
  if (second === undefined) return first.replace(/(\.test)?\.tsx?$/, "");
  if (first === "lib") return second;
  return first;
}

/** The unit a cycle is looked for in: the layer, and its sub-folder when it has one (crypto/seal). */
export function unitOf(path) {
  const parts = path.split("/");
  const start = parts[0] === "lib" ? 1 : 0;
  const folder = parts.slice(start, start + 2);
  return folder.length === 2 && parts.length > start + 2 ? folder.join("/") : folder[0];
}

function rankOf(layer) {
  return LAYERS.findIndex((peers) => peers.includes(layer));
}

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["']([^"']+)["']/gm;
const COMMENT = /\/\*[\s\S]*?\*\/|(^|[^:"'\\])\/\/.*$/gm;

/** The relative imports of one file, resolved to paths relative to src/ (without extension). */
export function importsOf(path, text) {
  const code = text.replace(COMMENT, "$1");
  const found = [];
  for (const match of code.matchAll(SPECIFIER)) {
    const specifier = match[1].split("?")[0];
    if (!specifier.startsWith(".")) continue;
    found.push(posix.normalize(posix.join(posix.dirname(path), specifier)));
  }
  return found;
}

/**
 * The problems in a set of source files ({ path: text }, paths relative to src/): imports that run upward,
 * files outside the order, and folders of one layer that import each other.
 */
export function layerProblems(files) {
  const problems = [];
  const edges = new Map();
  for (const [path, text] of Object.entries(files)) {
    const from = layerOf(path);
    if (from === undefined) continue;
    if (rankOf(from) < 0) {
      problems.push(`${path}: folder "${from}" has no place in the layer order`);
      continue;
    }
    for (const imported of importsOf(path, text)) {
      const target = resolveIn(files, imported);
      const to = layerOf(target);
      if (to === undefined || rankOf(to) < 0 || target.startsWith("..")) continue;
      if (rankOf(to) < rankOf(from)) problems.push(`${path}: ${from} imports ${to} above it (${target})`);
      const fromUnit = unitOf(path);
      const toUnit = unitOf(target);
      const nested = fromUnit.startsWith(`${toUnit}/`) || toUnit.startsWith(`${fromUnit}/`);
      if (fromUnit !== toUnit && !nested && rankOf(to) === rankOf(from)) {
        if (!edges.has(fromUnit)) edges.set(fromUnit, new Map());
        if (!edges.get(fromUnit).has(toUnit)) edges.get(fromUnit).set(toUnit, path);
      }
    }
  }
  for (const cycle of cyclesOf(edges)) {
    const via = cycle.map((unit, i) => edges.get(unit).get(cycle[(i + 1) % cycle.length]));
    problems.push(`folders import each other: ${[...cycle, cycle[0]].join(" -> ")} (${via.join(", ")})`);
  }
  return problems;
}

/** The source file an import names (a folder stands for its index), or the import itself when none matches. */
function resolveIn(files, target) {
  const candidates = [".ts", ".tsx", "/index.ts", "/index.tsx", ""].map((ending) => target + ending);
  return candidates.find((candidate) => candidate in files) ?? target;
}

/** Each circle of the folder graph once, found from its smallest folder name. */
function cyclesOf(edges) {
  const cycles = [];
  const units = [...edges.keys()].sort();
  for (const start of units) {
    const walk = (unit, trail) => {
      for (const next of [...(edges.get(unit)?.keys() ?? [])].sort()) {
        if (next === start) cycles.push(trail);
        else if (next > start && !trail.includes(next)) walk(next, [...trail, next]);
      }
    };
    walk(start, [start]);
  }
  return cycles;
}

/** Every TypeScript source under a folder, keyed by its path relative to that folder. */
export function readSources(root) {
  const files = {};
  const visit = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const full = join(folder, entry.name);
      if (entry.isDirectory()) visit(full);
      else if (/\.tsx?$/.test(entry.name))
        files[relative(root, full).split(sep).join("/")] = readFileSync(full, "utf8");
    }
  };
  visit(root);
  return files;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const problems = layerProblems(readSources(join(dirname(fileURLToPath(import.meta.url)), "..", "src")));
  for (const problem of problems) console.error(problem);
  if (problems.length > 0) {
    console.error(
      `${problems.length} layer problem(s); the order is ${LAYERS.map((p) => p.join(", ")).join(" > ")}`,
    );
    process.exit(1);
  }
}
