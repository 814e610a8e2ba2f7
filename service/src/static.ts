import { readFile, stat } from "node:fs/promises";
import type { ServerResponse } from "node:http";
import { extname, join, normalize, sep } from "node:path";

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

/** Single-page routes: unknown paths under these prefixes get the start page. */
const APP_PREFIXES = ["/web", "/admin"];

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

export async function serveWebFile(
  webDist: string,
  pathname: string,
  res: ServerResponse,
  head: boolean,
): Promise<boolean> {
  const target = resolveWebFile(webDist, pathname);
  if (!target) return false;
  let file = target.file;
  const info = await stat(file).catch(() => undefined);
  if (!info?.isFile()) {
    if (!target.spa) return false;
    file = join(webDist, "index.html");
  }
  const body = await readFile(file).catch(() => undefined);
  if (!body) return false;
  const isHtml = file.endsWith(".html");
  res.writeHead(200, {
    "Content-Type": TYPES[extname(file).toLowerCase()] ?? "application/octet-stream",
    "Content-Length": String(body.length),
    "Cache-Control": isHtml ? "no-cache" : "public, max-age=3600",
    "X-Content-Type-Options": "nosniff",
  });
  res.end(head ? undefined : body);
  return true;
}
