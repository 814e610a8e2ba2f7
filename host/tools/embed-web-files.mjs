#!/usr/bin/env node
// Compiles the web client's build output into a C++ table: every file Brotli-compressed, and for each
// HTML file the SHA-256 hashes of its inline scripts and styles.
// Usage: node embed-web-files.mjs <web dist directory> <output .cpp>
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

export function listFiles(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) found.push(relative(root, full).split(sep).join("/"));
    }
  };
  walk(root);
  // Byte order, as the host bisects with std::string_view comparisons.
  return found.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

const sha256 = (text) => `sha256-${createHash("sha256").update(text, "utf8").digest("base64")}`;

/** Hashes of the inline (no src) script elements and of the style elements of an HTML text. */
export function inlineHashes(html) {
  const withoutComments = html.replace(/<!--[\s\S]*?-->/g, "");
  const scripts = [];
  for (const match of withoutComments.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (!/\bsrc\s*=/i.test(match[1])) scripts.push(sha256(match[2]));
  }
  const styles = [];
  for (const match of withoutComments.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style\s*>/gi)) {
    styles.push(sha256(match[1]));
  }
  return { scripts, styles };
}

// Octal escapes are at most three digits, so a following digit cannot join them (unlike \x).
function cStringLiteral(bytes) {
  let out = "";
  let line = "";
  for (const byte of bytes) {
    const printable = byte >= 0x20 && byte < 0x7f && byte !== 0x22 && byte !== 0x5c && byte !== 0x3f;
    line += printable ? String.fromCharCode(byte) : `\\${byte.toString(8).padStart(3, "0")}`;
    if (line.length >= 100) {
      out += `    "${line}"\n`;
      line = "";
    }
  }
  if (line || !out) out += `    "${line}"\n`;
  return out;
}

const stringViews = (items) => items.map((item) => `"${item}"`).join(", ");

export function generateTable(root) {
  const files = listFiles(root);
  const parts = ['#include "stored_files.h"', "", "namespace zelk {", "", "namespace {", ""];
  const entries = [];
  files.forEach((path, index) => {
    const raw = readFileSync(join(root, path));
    const compressed = brotliCompressSync(raw, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
      },
    });
    parts.push(`constexpr char kFile${index}[] =\n${cStringLiteral(compressed)};`);
    let scripts = "{}";
    let styles = "{}";
    if (/\.html?$/i.test(path)) {
      const hashes = inlineHashes(raw.toString("utf8"));
      if (hashes.scripts.length) {
        parts.push(`constexpr std::string_view kScripts${index}[] = {${stringViews(hashes.scripts)}};`);
        scripts = `kScripts${index}`;
      }
      if (hashes.styles.length) {
        parts.push(`constexpr std::string_view kStyles${index}[] = {${stringViews(hashes.styles)}};`);
        styles = `kStyles${index}`;
      }
    }
    const name = JSON.stringify(path);
    entries.push(
      `    {${name}, {kFile${index}, ${compressed.length}}, ${raw.length}, ${scripts}, ${styles}},`,
    );
  });
  parts.push("", "const StoredFile kStoredFiles[] = {", ...entries, "};", "", "}  // namespace", "");
  parts.push("StoredFileTable stored_files() { return kStoredFiles; }", "", "}  // namespace zelk", "");
  return parts.join("\n");
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [root, output] = process.argv.slice(2);
  if (!root || !output) {
    console.error("usage: embed-web-files.mjs <web dist directory> <output .cpp>");
    process.exit(2);
  }
  if (!existsSync(join(root, "index.html"))) {
    console.error(`embed-web-files: ${root} has no index.html; build the web client first`);
    process.exit(1);
  }
  const text = generateTable(root);
  // Unchanged output keeps its timestamp, so nothing recompiles.
  if (!existsSync(output) || readFileSync(output, "utf8") !== text) writeFileSync(output, text);
}
