import type { Db } from "../db";
import { nowIso } from "../tokens";
import { type DeviceKeyEntry, encodeLeaf } from "./leafFormat";
import { hashLeaf, MerkleTree } from "./merkleTree";

export interface IndexedEntry extends DeviceKeyEntry {
  index: number;
}

const trees = new WeakMap<Db, MerkleTree>();

/**
 * The tree over the stored leaves, brought up to date with the table on every use: a leaf appended inside a
 * transaction that was rolled back never reaches a served head.
 */
export function logTree(db: Db): MerkleTree {
  const count = (db.prepare("SELECT COUNT(*) AS n FROM kt_leaves").get() as { n: number }).n;
  let tree = trees.get(db);
  if (!tree || tree.size > count) {
    tree = new MerkleTree();
    trees.set(db, tree);
  }
  if (tree.size < count) {
    const rows = db.prepare("SELECT leaf_hash FROM kt_leaves WHERE idx >= ? ORDER BY idx").all(tree.size) as {
      leaf_hash: Buffer;
    }[];
    for (const row of rows) tree.append(row.leaf_hash);
  }
  return tree;
}

const ENTRY_COLUMNS = 'idx AS "index", user_id, device_id, identity, signing';

export function latestDeviceEntry(
  db: Db,
  userId: string,
  deviceId: string,
  belowSize: number,
): IndexedEntry | undefined {
  return db
    .prepare(
      `SELECT ${ENTRY_COLUMNS} FROM kt_leaves WHERE user_id = ? AND device_id = ? AND idx < ?
       ORDER BY idx DESC LIMIT 1`,
    )
    .get(userId, deviceId, belowSize) as IndexedEntry | undefined;
}

export function entriesOfUser(db: Db, userId: string, belowSize: number): IndexedEntry[] {
  return db
    .prepare(`SELECT ${ENTRY_COLUMNS} FROM kt_leaves WHERE user_id = ? AND idx < ? ORDER BY idx`)
    .all(userId, belowSize) as IndexedEntry[];
}

export function entriesBelow(db: Db, size: number): IndexedEntry[] {
  return db
    .prepare(`SELECT ${ENTRY_COLUMNS} FROM kt_leaves WHERE idx < ? ORDER BY idx`)
    .all(size) as IndexedEntry[];
}

export interface PublishedDeviceKey {
  userId: string;
  deviceId: string;
  /** Base64 texts exactly as the device published them. */
  identity: string;
  signing?: string | null;
}

/**
 * Records a published device key in the log and returns its leaf index. Publishing the same keys again
 * (every sign-in does) adds nothing; a changed key adds a new leaf and the old one stays.
 */
export function ktAppendDeviceKey(db: Db, key: PublishedDeviceKey): number {
  const entry: DeviceKeyEntry = {
    user_id: key.userId,
    device_id: key.deviceId,
    identity: key.identity,
    signing: key.signing ?? "",
  };
  const leaf = hashLeaf(encodeLeaf(entry));
  return db.transaction(() => {
    const size = (db.prepare("SELECT COUNT(*) AS n FROM kt_leaves").get() as { n: number }).n;
    const latest = latestDeviceEntry(db, entry.user_id, entry.device_id, size);
    if (latest && latest.identity === entry.identity && latest.signing === entry.signing) return latest.index;
    db.prepare(
      `INSERT INTO kt_leaves (idx, user_id, device_id, identity, signing, leaf_hash, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    ).run(size, entry.user_id, entry.device_id, entry.identity, entry.signing, leaf, nowIso());
    return size;
  })();
}
