import { ApiError } from "../../api/errors";
import { fromCanonicalBase64, sameBytes, toBase64 } from "../../bytes";
import { type KtCheckResult, ktFailure } from "./checkResult";
import { type KnownHead, proveConsistent } from "./consistencyCheck";
import type { KtLogAccess } from "./logAccess";
import { type KeyValueStorage, readLogState, writeLogState } from "./logState";
import { leafHash, leafInput, verifyInclusion } from "./merkle";
import { type Cosignature, type TreeHead, verifyHead } from "./treeHead";
import { checkWitnesses, type WitnessConfig } from "./witnesses";

interface LogEntry {
  user_id: string;
  device_id: string;
  identity: string;
  signing: string;
  index: number;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function readEntry(value: unknown): LogEntry | undefined {
  if (!isRecord(value)) return undefined;
  const { user_id, device_id, identity, signing, index } = value;
  if (typeof user_id !== "string" || typeof device_id !== "string" || typeof identity !== "string")
    return undefined;
  if (signing !== undefined && signing !== null && typeof signing !== "string") return undefined;
  if (typeof index !== "number" || !Number.isSafeInteger(index) || index < 0) return undefined;
  return { user_id, device_id, identity, signing: signing ?? "", index };
}

/**
 * Checks that the log lists exactly these keys for the device, under a head that extends every head this
 * viewer accepted before. Never throws: every failure is a result with a reason.
 */
export async function checkBinding(
  viewerUserId: string,
  log: KtLogAccess,
  userId: string,
  deviceId: string,
  identityKey: string,
  signingKey: string | undefined,
  witnessConfig: WitnessConfig | undefined,
  storage: KeyValueStorage | undefined,
): Promise<KtCheckResult> {
  let proofReply: unknown;
  let headReply: unknown;
  try {
    proofReply = await log.proof(userId, deviceId);
    headReply = await log.head();
  } catch (error) {
    // The log answered that it has never seen the device: an answer, not an outage.
    if (error instanceof ApiError && error.status === 404)
      return ktFailure("the log has no entry for this device");
    return ktFailure("unavailable");
  }
  const stored = readLogState(storage, viewerUserId);

  if (!isRecord(headReply) || typeof headReply.public_key !== "string") return ktFailure("malformed proof");
  if (!isRecord(proofReply) || !isRecord(proofReply.head) || !Array.isArray(proofReply.proof)) {
    return ktFailure("malformed proof");
  }
  const entry = readEntry(proofReply.entry);
  if (!entry) return ktFailure("malformed proof");
  if (stored && stored.pub !== headReply.public_key) return ktFailure("log key changed");

  const head = proofReply.head as unknown as TreeHead;
  let logKey: Uint8Array;
  let root: Uint8Array;
  let path: Uint8Array[];
  try {
    logKey = fromCanonicalBase64(stored?.pub ?? headReply.public_key);
    root = fromCanonicalBase64(head.root);
    path = proofReply.proof.map((hash) => fromCanonicalBase64(hash as string));
  } catch {
    return ktFailure("malformed proof");
  }
  if (logKey.length !== 32 || root.length !== 32) return ktFailure("malformed proof");
  if (!verifyHead(logKey, head)) return ktFailure("bad head signature");

  if (
    entry.user_id !== userId ||
    entry.device_id !== deviceId ||
    entry.identity !== identityKey ||
    (signingKey !== undefined && entry.signing !== signingKey)
  ) {
    return ktFailure("the log lists a different key for this device");
  }
  const leaf = leafHash(leafInput(entry.user_id, entry.device_id, entry.identity, entry.signing));
  if (!verifyInclusion(leaf, entry.index, head.size, path, root)) return ktFailure("inclusion proof failed");

  const accepted: KnownHead = { size: head.size, root };
  if (stored && stored.size > 0) {
    let storedRoot: Uint8Array;
    try {
      storedRoot = fromCanonicalBase64(stored.root);
    } catch {
      return ktFailure("malformed proof");
    }
    if (head.size === stored.size) {
      if (!sameBytes(root, storedRoot)) return ktFailure("log changed without growing");
    } else if (head.size < stored.size) {
      return ktFailure("the log shrank");
    } else {
      let outcome: Awaited<ReturnType<typeof proveConsistent>>;
      try {
        outcome = await proveConsistent(log, logKey, { size: stored.size, root: storedRoot }, accepted);
      } catch {
        return ktFailure("unavailable");
      }
      if (outcome === "malformed") return ktFailure("malformed proof");
      if (outcome === "inconsistent") return ktFailure("the log was rewritten");
    }
  }

  let witnessed: number | undefined;
  if (witnessConfig) {
    const cosigs = Array.isArray(headReply.cosigs)
      ? (headReply.cosigs.filter(isRecord) as unknown as Cosignature[])
      : [];
    try {
      const result = await checkWitnesses(log, logKey, cosigs, witnessConfig, accepted);
      if (!result.ok) return result;
      witnessed = result.witnessed;
    } catch {
      return ktFailure("unavailable");
    }
  }

  writeLogState(storage, viewerUserId, { pub: toBase64(logKey), size: head.size, root: head.root });
  return witnessed === undefined ? { ok: true } : { ok: true, witnessed };
}
