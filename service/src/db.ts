import { chmodSync, closeSync, existsSync, mkdirSync, openSync } from "node:fs";
import { join } from "node:path";
import Database from "better-sqlite3";
import { migrations } from "./schema";

export type Db = Database.Database;

const DATABASE_FILE = "zelk.sqlite";

/**
 * The data folder and the database are the owner's alone: the folder 0700, the database 0600 before SQLite
 * first opens it (its journal files take the database's mode), and older installs are narrowed the same way.
 */
function ownerOnly(dataDir: string, path: string): void {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  chmodSync(dataDir, 0o700);
  closeSync(openSync(path, "a", 0o600));
  for (const file of [path, `${path}-wal`, `${path}-shm`, `${path}-journal`])
    if (existsSync(file)) chmodSync(file, 0o600);
}

/** Opens the service's database: in memory when no data directory is given (tests). */
export function openDatabase(dataDir: string | undefined): Db {
  let db: Db;
  if (dataDir) {
    const path = join(dataDir, DATABASE_FILE);
    ownerOnly(dataDir, path);
    db = new Database(path);
    db.pragma("journal_mode = WAL");
  } else {
    db = new Database(":memory:");
  }
  db.pragma("foreign_keys = ON");
  migrate(db);
  return db;
}

function migrate(db: Db): void {
  const current = db.pragma("user_version", { simple: true }) as number;
  for (let version = current; version < migrations.length; version++) {
    db.transaction(() => {
      db.exec(migrations[version] as string);
      db.pragma(`user_version = ${version + 1}`);
    })();
  }
}
