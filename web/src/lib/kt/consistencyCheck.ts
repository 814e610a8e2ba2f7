import { fromCanonicalBase64, sameBytes } from "../../bytes";
import type { KtLogAccess } from "./logAccess";
import { verifyConsistency } from "./merkle";
import { type TreeHead, verifyHead } from "./treeHead";

export interface KnownHead {
  size: number;
  root: Uint8Array;
}

export type ConsistencyOutcome = "consistent" | "inconsistent" | "malformed";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * Proves that `newer` extends `older`, asking the log for a proof that ends at exactly `newer`. A proof
 * ending at some other head proves nothing about the head being accepted, so that is a failure too.
 * Throws only when the log cannot be reached.
 */
export async function proveConsistent(
  log: KtLogAccess,
  logKey: Uint8Array,
  older: KnownHead,
  newer: KnownHead,
): Promise<ConsistencyOutcome> {
  if (older.size > newer.size) return "inconsistent";
  if (older.size === newer.size) return sameBytes(older.root, newer.root) ? "consistent" : "inconsistent";
  const reply = await log.consistency(older.size, newer.size);
  if (!isRecord(reply) || !isRecord(reply.head) || !Array.isArray(reply.proof)) return "inconsistent";
  const head = reply.head as unknown as TreeHead;
  if (!verifyHead(logKey, head) || head.size !== newer.size) return "inconsistent";
  let path: Uint8Array[];
  let headRoot: Uint8Array;
  try {
    path = reply.proof.map((hash) => fromCanonicalBase64(hash as string));
    headRoot = fromCanonicalBase64(head.root);
  } catch {
    return "malformed";
  }
  if (!sameBytes(headRoot, newer.root)) return "inconsistent";
  return verifyConsistency(older.size, newer.size, older.root, newer.root, path)
    ? "consistent"
    : "inconsistent";
}
