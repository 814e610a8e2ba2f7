// Where media bytes live: files under the data directory, or memory when the service runs without one
// (tests). Both stream: a file is never gathered into one buffer.
import { createReadStream, createWriteStream, mkdirSync } from "node:fs";
import { readdir, rename, rm, stat, truncate } from "node:fs/promises";
import { join } from "node:path";
import { Readable, Writable } from "node:stream";

export interface MediaStore {
  /** A stream that writes at `offset`, dropping anything stored after it first. */
  openWriter(key: string, offset: number): Promise<Writable>;
  size(key: string): Promise<number>;
  openReader(key: string): Readable;
  move(from: string, to: string): Promise<void>;
  remove(key: string): Promise<void>;
  exists(key: string): Promise<boolean>;
  /** The ids stored under "uploads" or "objects". */
  list(folder: "uploads" | "objects"): Promise<string[]>;
}

/** Keys are service-made ids ("uploads/<uuid>", "objects/<uuid>"), never client text. */
const isKey = (key: string) => /^(uploads|objects)\/[0-9a-f-]{36}$/.test(key);

function assertKey(key: string): void {
  if (!isKey(key)) throw new Error(`bad media key ${key}`);
}

export function diskMediaStore(dataDir: string): MediaStore {
  const root = join(dataDir, "media");
  for (const folder of ["uploads", "objects"]) mkdirSync(join(root, folder), { recursive: true });
  const pathOf = (key: string) => {
    assertKey(key);
    return join(root, key);
  };
  return {
    async openWriter(key, offset) {
      const path = pathOf(key);
      if (offset === 0) return createWriteStream(path, { flags: "w" });
      await truncate(path, offset);
      return createWriteStream(path, { flags: "r+", start: offset });
    },
    size: async (key) => (await stat(pathOf(key)).catch(() => undefined))?.size ?? 0,
    openReader: (key) => createReadStream(pathOf(key)),
    move: (from, to) => rename(pathOf(from), pathOf(to)),
    remove: (key) => rm(pathOf(key), { force: true }),
    exists: async (key) => (await stat(pathOf(key)).catch(() => undefined)) !== undefined,
    list: async (folder) => (await readdir(join(root, folder))).filter((id) => isKey(`${folder}/${id}`)),
  };
}

export function memoryMediaStore(): MediaStore {
  const files = new Map<string, Buffer[]>();
  const sizeOf = (key: string) => (files.get(key) ?? []).reduce((sum, part) => sum + part.length, 0);
  return {
    async openWriter(key, offset) {
      assertKey(key);
      const kept: Buffer[] = [];
      let remaining = offset;
      for (const part of files.get(key) ?? []) {
        if (remaining <= 0) break;
        kept.push(part.subarray(0, Math.min(part.length, remaining)));
        remaining -= part.length;
      }
      files.set(key, kept);
      return new Writable({
        write(chunk: Buffer, _encoding, done) {
          kept.push(Buffer.from(chunk));
          done();
        },
      });
    },
    size: async (key) => sizeOf(key),
    openReader: (key) => Readable.from(files.get(key) ?? []),
    async move(from, to) {
      files.set(to, files.get(from) ?? []);
      files.delete(from);
    },
    async remove(key) {
      files.delete(key);
    },
    exists: async (key) => files.has(key),
    list: async (folder) =>
      [...files.keys()]
        .filter((key) => key.startsWith(`${folder}/`))
        .map((key) => key.slice(folder.length + 1)),
  };
}
