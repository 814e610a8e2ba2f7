import type { KeyValueStorage } from "../../lib/kt/logState";
import { safetyFingerprint, safetyLink } from "./safetyNumber";
import { markSafetyVerified } from "./safetyState";

const MIN_FINGERPRINT_CHARS = 20;

/**
 * The fingerprint a scanned "zelk://safety" code carries; nothing for other codes or a value too short to
 * be one.
 */
export function scannedSafetyFingerprint(text: string): string | undefined {
  if (!/^zelk:\/\//i.test(text)) return undefined;
  const rest = text.slice("zelk://".length);
  const queryAt = rest.indexOf("?");
  const path = (queryAt < 0 ? rest : rest.slice(0, queryAt)).replace(/\/+$/, "");
  if (path !== "safety" && path !== "/safety") return undefined;
  const query = new URLSearchParams(queryAt < 0 ? "" : rest.slice(queryAt + 1));
  const value = (query.get("fp") ?? query.get("n") ?? "").replace(/\s+/g, "");
  return value.length >= MIN_FINGERPRINT_CHARS ? value : undefined;
}

/** Whether a scanned text shows the same safety number as `fingerprint` (60 digits, no spaces). */
export function scanMatchesSafety(text: string, fingerprint: string): boolean {
  if (text === safetyLink(fingerprint)) return true;
  if (/^zelk:\/\//i.test(text)) return scannedSafetyFingerprint(text) === fingerprint;
  return text.replace(/\s+/g, "") === fingerprint;
}

/** Marks the conversation verified when the scanned code shows its current number; answers whether it did. */
export function verifyByScannedCode(
  text: string,
  conversationId: string,
  ownIdentityKey: string,
  peerIdentityKey: string,
  storage?: KeyValueStorage,
): boolean {
  let fingerprint: string;
  try {
    fingerprint = safetyFingerprint(ownIdentityKey, peerIdentityKey);
  } catch {
    return false;
  }
  if (!scanMatchesSafety(text, fingerprint)) return false;
  markSafetyVerified(conversationId, ownIdentityKey, peerIdentityKey, storage);
  return true;
}
