import { createHmac, randomBytes } from "node:crypto";

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
export const TOTP_STEP_SECONDS = 30;
const DIGITS = 6;

export function base32Encode(bytes: Buffer): string {
  let bits = 0;
  let value = 0;
  let text = "";
  for (const byte of bytes) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      text += ALPHABET[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) text += ALPHABET[(value << (5 - bits)) & 31];
  return text;
}

/** Decodes RFC 4648 base32 (any case, blanks and padding ignored); undefined for other letters. */
export function base32Decode(text: string): Buffer | undefined {
  const clean = text.replace(/[\s=]/g, "").toUpperCase();
  let bits = 0;
  let value = 0;
  const bytes: number[] = [];
  for (const letter of clean) {
    const index = ALPHABET.indexOf(letter);
    if (index < 0) return undefined;
    value = ((value << 5) | index) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      bytes.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Buffer.from(bytes);
}

/** The one-time code of a time step (HMAC-SHA-1, dynamic truncation, six digits). */
export function totpCode(secret: Buffer, step: number): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(step));
  const mac = createHmac("sha1", secret).update(counter).digest();
  const offset = (mac[mac.length - 1] as number) & 0x0f;
  const number = mac.readUInt32BE(offset) & 0x7fffffff;
  return String(number % 10 ** DIGITS).padStart(DIGITS, "0");
}

/**
 * The time step a code belongs to, accepting one step either side for clock drift; steps at or before
 * `lastUsedStep` are refused so an overheard code cannot be replayed.
 */
export function matchTotp(secret: Buffer, code: string, nowSeconds: number, lastUsedStep: number) {
  if (!/^\d{6}$/.test(code)) return undefined;
  const current = Math.floor(nowSeconds / TOTP_STEP_SECONDS);
  for (const step of [current - 1, current, current + 1]) {
    if (step > lastUsedStep && totpCode(secret, step) === code) return step;
  }
  return undefined;
}

export function newTotpSecret(): string {
  return base32Encode(randomBytes(20));
}

export function otpauthUri(account: string, secret: string): string {
  const label = encodeURIComponent(`Zelk:${account}`);
  return `otpauth://totp/${label}?secret=${secret}&issuer=Zelk&algorithm=SHA1&digits=6&period=30`;
}
