import { sha256 } from "@noble/hashes/sha2.js";
import { fromCanonicalBase64 } from "../../bytes";

const DIGITS = 60;

/** The 60 digits both sides derive from the two identity keys (base64), whichever side computes them. */
export function safetyFingerprint(identityKeyA: string, identityKeyB: string): string {
  const [first, second] =
    identityKeyA < identityKeyB ? [identityKeyA, identityKeyB] : [identityKeyB, identityKeyA];
  const a = fromCanonicalBase64(first);
  const b = fromCanonicalBase64(second);
  const joined = new Uint8Array(a.length + b.length);
  joined.set(a, 0);
  joined.set(b, a.length);
  const hex = Array.from(sha256(joined), (byte) => byte.toString(16).padStart(2, "0")).join("");
  return BigInt(`0x${hex}`).toString(10).padStart(DIGITS, "0").slice(0, DIGITS);
}

/** The fingerprint as 12 groups of 5 digits. */
export function safetyNumber(identityKeyA: string, identityKeyB: string): string {
  return (safetyFingerprint(identityKeyA, identityKeyB).match(/\d{5}/g) as string[]).join(" ");
}

/** The text of the code the other side scans. */
export function safetyLink(fingerprint: string): string {
  return `zelk://safety?fp=${encodeURIComponent(fingerprint.replace(/\s+/g, ""))}`;
}
