import { sha256 } from "@noble/hashes/sha2.js";

const HASH_BYTES = 32;
const LEAF_PREFIX = "zelk-kt-leaf-v1";
const encoder = new TextEncoder();

/** The log's leaf: a domain tag, then each field as UTF-8 behind its 2-byte big-endian length. */
export function leafInput(
  userId: string,
  deviceId: string,
  identity: string,
  signing: string | undefined,
): Uint8Array {
  const fields = [userId, deviceId, identity, signing ?? ""].map((field) => encoder.encode(field));
  const tag = encoder.encode(LEAF_PREFIX);
  const out = new Uint8Array(tag.length + fields.reduce((sum, field) => sum + 2 + field.length, 0));
  out.set(tag, 0);
  let offset = tag.length;
  for (const field of fields) {
    if (field.length > 0xffff) throw new Error("leaf field too long");
    out[offset] = field.length >> 8;
    out[offset + 1] = field.length & 0xff;
    out.set(field, offset + 2);
    offset += 2 + field.length;
  }
  return out;
}

export function leafHash(input: Uint8Array): Uint8Array {
  const prefixed = new Uint8Array(input.length + 1);
  prefixed.set(input, 1);
  return sha256(prefixed);
}

export function nodeHash(left: Uint8Array, right: Uint8Array): Uint8Array {
  const joined = new Uint8Array(1 + left.length + right.length);
  joined[0] = 1;
  joined.set(left, 1);
  joined.set(right, 1 + left.length);
  return sha256(joined);
}

function equalHashes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== HASH_BYTES || b.length !== HASH_BYTES) return false;
  let diff = 0;
  for (let i = 0; i < HASH_BYTES; i++) diff |= (a[i] as number) ^ (b[i] as number);
  return diff === 0;
}

/** Sizes and indexes go through BigInt: JavaScript's bit operators stop at 32 bits, the log's at 64. */
function asUint64(value: number | bigint): bigint | undefined {
  if (typeof value === "number" && !Number.isSafeInteger(value)) return undefined;
  const big = BigInt(value);
  return big >= 0n && big < 1n << 64n ? big : undefined;
}

const isOdd = (n: bigint) => (n & 1n) === 1n;

/** Inclusion-proof verification of RFC 9162, section 2.1.3.2. */
export function verifyInclusion(
  leaf: Uint8Array,
  index: number | bigint,
  size: number | bigint,
  path: readonly Uint8Array[],
  root: Uint8Array,
): boolean {
  const leafIndex = asUint64(index);
  const treeSize = asUint64(size);
  if (leafIndex === undefined || treeSize === undefined || leafIndex >= treeSize) return false;
  if (leaf.length !== HASH_BYTES || path.some((hash) => hash.length !== HASH_BYTES)) return false;
  let fn = leafIndex;
  let sn = treeSize - 1n;
  let r = leaf;
  for (const p of path) {
    if (sn === 0n) return false;
    if (isOdd(fn) || fn === sn) {
      r = nodeHash(p, r);
      while (!isOdd(fn) && fn !== 0n) {
        fn >>= 1n;
        sn >>= 1n;
      }
    } else {
      r = nodeHash(r, p);
    }
    fn >>= 1n;
    sn >>= 1n;
  }
  return sn === 0n && equalHashes(r, root);
}

/** Consistency-proof verification of RFC 9162, section 2.1.4.2. */
export function verifyConsistency(
  firstSize: number | bigint,
  secondSize: number | bigint,
  firstRoot: Uint8Array,
  secondRoot: Uint8Array,
  path: readonly Uint8Array[],
): boolean {
  const first = asUint64(firstSize);
  const second = asUint64(secondSize);
  if (first === undefined || second === undefined || first < 1n || first > second) return false;
  if (path.some((hash) => hash.length !== HASH_BYTES)) return false;
  if (first === second) return path.length === 0 && equalHashes(firstRoot, secondRoot);
  if (path.length === 0) return false;
  const steps = (first & (first - 1n)) === 0n ? [firstRoot, ...path] : [...path];
  let fn = first - 1n;
  let sn = second - 1n;
  while (isOdd(fn)) {
    fn >>= 1n;
    sn >>= 1n;
  }
  let fr = steps[0] as Uint8Array;
  let sr = fr;
  for (const c of steps.slice(1)) {
    if (sn === 0n) return false;
    if (isOdd(fn) || fn === sn) {
      fr = nodeHash(c, fr);
      sr = nodeHash(c, sr);
      while (!isOdd(fn) && fn !== 0n) {
        fn >>= 1n;
        sn >>= 1n;
      }
    } else {
      sr = nodeHash(sr, c);
    }
    fn >>= 1n;
    sn >>= 1n;
  }
  return sn === 0n && equalHashes(fr, firstRoot) && equalHashes(sr, secondRoot);
}
