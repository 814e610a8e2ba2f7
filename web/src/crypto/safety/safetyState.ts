import type { KeyValueStorage } from "../../lib/kt/logState";
import { safetyFingerprint } from "./safetyNumber";

export type SafetyState = "none" | "verified" | "changed";

/** What this device remembers of a conversation's safety number. */
export interface SafetyRecord {
  fp: string;
  verified: boolean;
}

export function safetyRecordKey(conversationId: string): string {
  return `zelk.safety.${conversationId}`;
}

const defaultStorage = (): KeyValueStorage | undefined => globalThis.localStorage;

export function readSafetyRecord(
  storage: KeyValueStorage | undefined,
  conversationId: string,
): SafetyRecord | undefined {
  try {
    const record = JSON.parse(
      storage?.getItem(safetyRecordKey(conversationId)) ?? "null",
    ) as Partial<SafetyRecord>;
    return typeof record?.fp === "string" ? { fp: record.fp, verified: record.verified === true } : undefined;
  } catch {
    return undefined;
  }
}

function writeSafetyRecord(
  storage: KeyValueStorage | undefined,
  conversationId: string,
  record: SafetyRecord,
): void {
  try {
    storage?.setItem(safetyRecordKey(conversationId), JSON.stringify(record));
  } catch {
    // Best-effort: without the record the next view starts over at "none".
  }
}

function fingerprintOrNothing(ownKey: string, peerKey: string): string | undefined {
  if (!ownKey || !peerKey) return undefined;
  try {
    return safetyFingerprint(ownKey, peerKey);
  } catch {
    return undefined;
  }
}

/**
 * The conversation's state; the first view remembers the number unverified, and a different number stays
 * "changed" until the user verifies the new one.
 */
export function safetyState(
  conversationId: string,
  ownIdentityKey: string,
  peerIdentityKey: string,
  storage = defaultStorage(),
): SafetyState {
  const fingerprint = fingerprintOrNothing(ownIdentityKey, peerIdentityKey);
  if (!fingerprint) return "none";
  const record = readSafetyRecord(storage, conversationId);
  if (!record) {
    writeSafetyRecord(storage, conversationId, { fp: fingerprint, verified: false });
    return "none";
  }
  if (record.fp !== fingerprint) return "changed";
  return record.verified ? "verified" : "none";
}

export function markSafetyVerified(
  conversationId: string,
  ownIdentityKey: string,
  peerIdentityKey: string,
  storage = defaultStorage(),
): void {
  const fingerprint = fingerprintOrNothing(ownIdentityKey, peerIdentityKey);
  if (fingerprint) writeSafetyRecord(storage, conversationId, { fp: fingerprint, verified: true });
}
