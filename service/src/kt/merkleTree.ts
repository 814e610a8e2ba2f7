import { createHash } from "node:crypto";

const sha256 = (...parts: Buffer[]) => {
  const hash = createHash("sha256");
  for (const part of parts) hash.update(part);
  return hash.digest();
};

const LEAF = Buffer.from([0]);
const NODE = Buffer.from([1]);

export function hashLeaf(input: Buffer): Buffer {
  return sha256(LEAF, input);
}

function hashChildren(left: Buffer, right: Buffer): Buffer {
  return sha256(NODE, left, right);
}

/** The largest power of two smaller than n (n > 1): where the tree splits. */
function splitPoint(n: number): number {
  let k = 1;
  while (k * 2 < n) k *= 2;
  return k;
}

/**
 * An append-only Merkle tree built by the recursive definitions (MTH, PATH, SUBPROOF) of RFC 6962.
 * Full power-of-two subtrees never change once complete, so their hashes are kept.
 */
export class MerkleTree {
  private readonly completeSubtrees = new Map<string, Buffer>();

  constructor(private readonly leaves: Buffer[] = []) {}

  get size(): number {
    return this.leaves.length;
  }

  append(leafHash: Buffer): void {
    this.leaves.push(leafHash);
  }

  /** A separate tree whose leaf at `index` is replaced: what a log showing a forked history serves. */
  withLeafReplaced(index: number, leafHash: Buffer): MerkleTree {
    const leaves = [...this.leaves];
    if (index < leaves.length) leaves[index] = leafHash;
    return new MerkleTree(leaves);
  }

  /** MTH of leaves [from, to). */
  rootOf(from: number, to: number): Buffer {
    const n = to - from;
    if (n === 0) return sha256();
    if (n === 1) return this.leaves[from] as Buffer;
    const complete = (n & (n - 1)) === 0;
    const key = `${from}:${n}`;
    const known = complete ? this.completeSubtrees.get(key) : undefined;
    if (known) return known;
    const k = splitPoint(n);
    const root = hashChildren(this.rootOf(from, from + k), this.rootOf(from + k, to));
    if (complete) this.completeSubtrees.set(key, root);
    return root;
  }

  root(size: number): Buffer {
    return this.rootOf(0, size);
  }

  /** PATH(index, D[0:size]). */
  inclusionPath(index: number, size: number): Buffer[] {
    const path: Buffer[] = [];
    const walk = (from: number, to: number) => {
      const n = to - from;
      if (n <= 1) return;
      const k = splitPoint(n);
      if (index < from + k) {
        walk(from, from + k);
        path.push(this.rootOf(from + k, to));
      } else {
        walk(from + k, to);
        path.push(this.rootOf(from, from + k));
      }
    };
    walk(0, size);
    return path;
  }

  /** PROOF(m, D[0:n]) for 0 < m <= n. */
  consistencyProof(m: number, n: number): Buffer[] {
    const proof: Buffer[] = [];
    const subproof = (m: number, from: number, to: number, startsAtOldRoot: boolean) => {
      const size = to - from;
      if (m === size) {
        if (!startsAtOldRoot) proof.push(this.rootOf(from, to));
        return;
      }
      const k = splitPoint(size);
      if (m <= k) {
        subproof(m, from, from + k, startsAtOldRoot);
        proof.push(this.rootOf(from + k, to));
      } else {
        subproof(m - k, from + k, to, false);
        proof.push(this.rootOf(from, from + k));
      }
    };
    subproof(m, 0, n, true);
    return proof;
  }
}
