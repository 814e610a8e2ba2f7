import { randomBytes, type ScryptOptions, scrypt, scryptSync, timingSafeEqual } from "node:crypto";
import { HttpError } from "../http";

/** Cost of new hashes; stored hashes carry their own parameters, so raising these keeps old ones valid. */
const COST = { N: 2 ** 15, r: 8, p: 1 };
const KEY_BYTES = 32;

export const INVALID_PASSWORD_TEXT =
  "Şifre 8-72 bayt olmalı; aksanlı harfler ve emoji birden fazla bayt tutar.";

/** 8 to 72 bytes of UTF-8, counted in bytes as the client counts them. */
export function isValidPassword(password: string): boolean {
  const bytes = Buffer.byteLength(password, "utf8");
  return bytes >= 8 && bytes <= 72;
}

export function requireValidPassword(password: string): void {
  if (!isValidPassword(password)) throw new HttpError(400, INVALID_PASSWORD_TEXT, "invalid_password");
}

function derive(secret: string, salt: Buffer, options: ScryptOptions & { N: number; r: number; p: number }) {
  return new Promise<Buffer>((resolve, reject) => {
    // The memory bound follows the cost, so stored hashes with a higher cost still verify.
    const maxmem = 256 * options.N * options.r + 1024 * 1024;
    scrypt(secret, salt, KEY_BYTES, { ...options, maxmem }, (error, key) =>
      error ? reject(error) : resolve(key),
    );
  });
}

/** "scrypt$N$r$p$salt$hash" with base64 salt and hash. */
export async function hashSecret(secret: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await derive(secret, salt, COST);
  return ["scrypt", COST.N, COST.r, COST.p, salt.toString("base64"), key.toString("base64")].join("$");
}

/** The same hash made synchronously, for accounts set up while the service starts. */
export function hashSecretSync(secret: string): string {
  const salt = randomBytes(16);
  const key = scryptSync(secret, salt, KEY_BYTES, { ...COST, maxmem: 256 * COST.N * COST.r + 1024 * 1024 });
  return ["scrypt", COST.N, COST.r, COST.p, salt.toString("base64"), key.toString("base64")].join("$");
}

export async function verifySecret(secret: string, stored: string | null | undefined): Promise<boolean> {
  const parts = (stored ?? "").split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") {
    // Unknown users and accounts without a password cost as much as a real check.
    await derive(secret, DUMMY_SALT, COST);
    return false;
  }
  const [N, r, p] = parts.slice(1, 4).map(Number) as [number, number, number];
  const expected = Buffer.from(parts[5] as string, "base64");
  const key = await derive(secret, Buffer.from(parts[4] as string, "base64"), { N, r, p });
  return key.length === expected.length && timingSafeEqual(key, expected);
}

const DUMMY_SALT = randomBytes(16);
