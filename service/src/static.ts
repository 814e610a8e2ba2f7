import { createHash } from "node:crypto";
import { readFile, stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import { basename, extname, join, normalize, sep } from "node:path";
import { promisify } from "node:util";
import { brotliCompress, constants, gzip } from "node:zlib";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".ico": "image/vnd.microsoft.icon",
  ".wav": "audio/wav",
  ".mp3": "audio/mpeg",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
};

/** Types worth compressing; images, audio and fonts are compressed already. */
const COMPRESSIBLE = new Set([".html", ".js", ".css", ".json", ".webmanifest", ".svg", ".wasm", ".txt"]);

/** Single-page routes: unknown paths under these prefixes get the start page. */
const APP_PREFIXES = ["/web", "/admin"];

/** Build output named by its content ("index-5f2c9a1b.js") never changes under its name. */
const HASHED_ASSET = /[/\\]assets[/\\][^/\\]+[-.][A-Za-z0-9_-]{8}\.[a-z0-9]+$/;
/** The start page and the service worker must be checked on every load, or an update never arrives. */
const ALWAYS_REVALIDATE = new Set(["index.html", "sw.js"]);

/** Maps a request path to a file of the built client, never outside its folder. */
export function resolveWebFile(
  webDist: string,
  pathname: string,
): { file: string; spa: boolean } | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return undefined;
  }
  if (decoded.includes("\0")) return undefined;
  const prefix = APP_PREFIXES.find((p) => decoded === p || decoded.startsWith(`${p}/`));
  const inner = prefix ? decoded.slice(prefix.length) : decoded;
  const relative = normalize(inner).replace(/^([/\\]|\.\.[/\\]?)+/, "");
  const root = normalize(webDist + sep);
  const file = normalize(join(root, relative));
  if (!file.startsWith(root)) return undefined;
  return { file, spa: prefix !== undefined };
}

type Encoding = "br" | "gzip";

/** The encodings a client accepts, best first; "q=0" refuses one. */
export function acceptedEncodings(header: string | undefined): Encoding[] {
  const accepted = new Set<string>();
  for (const item of (header ?? "").toLowerCase().split(",")) {
    const [name = "", ...params] = item.split(";").map((part) => part.trim());
    const q = params.find((param) => param.startsWith("q="));
    if (q && Number(q.slice(2)) <= 0) continue;
    accepted.add(name);
  }
  return (["br", "gzip"] as const).filter((encoding) => accepted.has(encoding) || accepted.has("*"));
}

interface Representations {
  mtimeMs: number;
  identity: Buffer;
  etag: string;
  encoded: Partial<Record<Encoding, Promise<Buffer>>>;
}

// A middle brotli level: the top level costs seconds on the language packs (over a megabyte) for a few percent,
// and the first reader of a file waits for it.
const compressors: Record<Encoding, (bytes: Buffer) => Promise<Buffer>> = {
  br: (bytes) => promisify(brotliCompress)(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 5 } }),
  gzip: (bytes) => promisify(gzip)(bytes, { level: 9 }),
};

const SIBLING_EXTENSION: Record<Encoding, string> = { br: ".br", gzip: ".gz" };

/** Each file is read once and compressed once per encoding (a ".br"/".gz" file beside it is taken as is). */
const cache = new Map<string, Representations>();

async function representationsOf(file: string, mtimeMs: number): Promise<Representations | undefined> {
  const known = cache.get(file);
  if (known && known.mtimeMs === mtimeMs) return known;
  const identity = await readFile(file).catch(() => undefined);
  if (!identity) return undefined;
  const etag = `"${createHash("sha256").update(identity).digest("base64url").slice(0, 27)}"`;
  const fresh: Representations = { mtimeMs, identity, etag, encoded: {} };
  cache.set(file, fresh);
  return fresh;
}

function encodedBody(file: string, found: Representations, encoding: Encoding): Promise<Buffer> {
  found.encoded[encoding] ??= readFile(file + SIBLING_EXTENSION[encoding]).catch(() =>
    compressors[encoding](found.identity),
  );
  return found.encoded[encoding];
}

function cacheControl(file: string): string {
  if (ALWAYS_REVALIDATE.has(basename(file))) return "no-cache";
  if (HASHED_ASSET.test(file)) return "public, max-age=31536000, immutable";
  return "public, max-age=3600";
}

export async function serveWebFile(
  webDist: string,
  pathname: string,
  req: IncomingMessage,
  res: ServerResponse,
  head: boolean,
): Promise<boolean> {
  const target = resolveWebFile(webDist, pathname);
  if (!target) return false;
  let file = target.file;
  let info = await stat(file).catch(() => undefined);
  if (!info?.isFile()) {
    if (!target.spa) return false;
    file = join(webDist, "index.html");
    info = await stat(file).catch(() => undefined);
    if (!info?.isFile()) return false;
  }
  const found = await representationsOf(file, info.mtimeMs);
  if (!found) return false;
  const extension = extname(file).toLowerCase();
  const compressible = COMPRESSIBLE.has(extension);
  const encoding = compressible ? acceptedEncodings(req.headers["accept-encoding"])[0] : undefined;
  const etag = encoding ? `${found.etag.slice(0, -1)}-${encoding}"` : found.etag;
  const headers: Record<string, string> = {
    "Content-Type": TYPES[extension] ?? "application/octet-stream",
    "Cache-Control": cacheControl(file),
    ETag: etag,
    "X-Content-Type-Options": "nosniff",
    ...(compressible ? { Vary: "Accept-Encoding" } : {}),
  };
  const asked = req.headers["if-none-match"];
  if (
    asked &&
    (asked.trim() === "*" || asked.split(",").some((tag) => tag.trim().replace(/^W\//, "") === etag))
  ) {
    res.writeHead(304, headers).end();
    return true;
  }
  const body = encoding ? await encodedBody(file, found, encoding) : found.identity;
  if (encoding) headers["Content-Encoding"] = encoding;
  headers["Content-Length"] = String(body.length);
  res.writeHead(200, headers);
  res.end(head ? undefined : body);
  return true;
}
