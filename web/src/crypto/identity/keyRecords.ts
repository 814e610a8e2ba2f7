import { fromCanonicalBase64 } from "../../bytes";
import type { KeyPairRecord, PrekeyPair, PrekeyStore } from "../ratchet/types";

export const ML_KEM_PUBLIC_BYTES = 1184;
export const ML_KEM_SECRET_BYTES = 2400;

export type ReadResult<T> = { kind: "absent" } | { kind: "unreadable" } | { kind: "found"; value: T };

function hasBytes(text: unknown, length: number): boolean {
  if (typeof text !== "string") return false;
  try {
    return fromCanonicalBase64(text).length === length;
  } catch {
    return false;
  }
}

function isKeyPair(value: unknown): value is KeyPairRecord {
  if (typeof value !== "object" || value === null) return false;
  const pair = value as Record<string, unknown>;
  return hasBytes(pair.publicKey, 32) && hasBytes(pair.privateKey, 32);
}

/** A stored identity or signing pair; a record that exists but is not a valid pair is "unreadable". */
export function readKeyPair(text: string | undefined): ReadResult<KeyPairRecord> {
  if (text === undefined) return { kind: "absent" };
  try {
    const parsed: unknown = JSON.parse(text);
    if (isKeyPair(parsed))
      return { kind: "found", value: { publicKey: parsed.publicKey, privateKey: parsed.privateKey } };
  } catch {
    // falls through: present but unreadable
  }
  return { kind: "unreadable" };
}

function isPrekeyPair(value: unknown): value is PrekeyPair {
  return isKeyPair(value) && Number.isSafeInteger((value as unknown as PrekeyPair).id);
}

/** The prekey store, or undefined when absent or not a usable store (it is then rebuilt). */
export function readPrekeyStore(text: string | undefined): PrekeyStore | undefined {
  if (text === undefined) return undefined;
  let parsed: Partial<PrekeyStore>;
  try {
    parsed = JSON.parse(text) as Partial<PrekeyStore>;
  } catch {
    return undefined;
  }
  if (typeof parsed !== "object" || parsed === null) return undefined;
  if (!isPrekeyPair(parsed.signed) || !Array.isArray(parsed.oneTime) || !parsed.oneTime.every(isPrekeyPair))
    return undefined;
  if (!Number.isSafeInteger(parsed.nextId)) return undefined;
  const store: PrekeyStore = {
    signed: parsed.signed,
    oneTime: parsed.oneTime,
    nextId: parsed.nextId as number,
  };
  const pq = parsed.pq;
  if (
    pq &&
    Number.isSafeInteger(pq.id) &&
    hasBytes(pq.publicKey, ML_KEM_PUBLIC_BYTES) &&
    hasBytes(pq.secretKey, ML_KEM_SECRET_BYTES)
  ) {
    store.pq = pq;
  }
  return store;
}
