import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";

export const PIN_ITERATIONS = 200_000;
export const MIN_PIN_ITERATIONS = 100_000;
export const MAX_PIN_ITERATIONS = 2_000_000;
const CURRENT_PREFIX = "p2$";

const encoder = new TextEncoder();

/** Hex of the 32-byte key a PIN derives; tests of the lock's states may give a faster stand-in. */
export type DerivePin = (pin: string, salt: string, iterations: number) => Promise<string>;

/** PBKDF2-HMAC-SHA-256 of the PIN, keyed by the salt's own text (its hex characters, not the bytes they spell). */
export const pbkdf2Pin: DerivePin = async (pin, salt, iterations) => {
  const key = await crypto.subtle.importKey("raw", encoder.encode(pin), "PBKDF2", false, ["deriveBits"]);
  const bits = await crypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: encoder.encode(salt), iterations },
    key,
    256,
  );
  return bytesToHex(new Uint8Array(bits));
};

export async function hashPin(
  pin: string,
  salt: string,
  iterations = PIN_ITERATIONS,
  derive: DerivePin = pbkdf2Pin,
): Promise<string> {
  return `${CURRENT_PREFIX}${iterations}$${await derive(pin, salt, iterations)}`;
}

/** The older form: SHA-256 over "salt:PIN", as 64 hex characters. */
export function olderPinHash(pin: string, salt: string): string {
  return bytesToHex(sha256(encoder.encode(`${salt}:${pin}`)));
}

export const isCurrentForm = (stored: string) => stored.startsWith(CURRENT_PREFIX);

/** The iteration count of a current-form hash when it is one that may be recomputed, else undefined. */
export function acceptedIterations(stored: string): number | undefined {
  const text = stored.slice(CURRENT_PREFIX.length).split("$")[0] ?? "";
  if (!/^\d+$/.test(text)) return undefined;
  const count = Number(text);
  return count >= MIN_PIN_ITERATIONS && count <= MAX_PIN_ITERATIONS ? count : undefined;
}

/** Whether the PIN matches the stored hash of either form; a current form outside the bounds never does. */
export async function pinMatches(
  pin: string,
  salt: string,
  stored: string,
  derive: DerivePin = pbkdf2Pin,
): Promise<boolean> {
  if (!isCurrentForm(stored)) return constantTimeEqual(olderPinHash(pin, salt), stored.toLowerCase());
  const iterations = acceptedIterations(stored);
  if (iterations === undefined) return false;
  return constantTimeEqual(await hashPin(pin, salt, iterations, derive), stored);
}

function constantTimeEqual(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}
