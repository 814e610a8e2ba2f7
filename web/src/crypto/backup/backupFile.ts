import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { fromCanonicalBase64, toBase64 } from "../../bytes";
import { KeyedError } from "../../i18n/keyedError";

export const BACKUP_PREFIX = "WBv1.";
export const BACKUP_ALG = "pbkdf2-sha256-chacha20poly1305";
export const BACKUP_KIND = "zelk-backup";
export const WRITTEN_ITERATIONS = 600_000;
export const MIN_ITERATIONS = 10_000;
export const MAX_ITERATIONS = 2_000_000;
export const MIN_PASSWORD_CHARS = 8;
export const BACKUP_FILE_NAME = "zelk-backup.wbv1";
export const BACKUP_FILE_TYPES = ".wbv1,.json,text/plain";

/** The decrypted content of a backup file. */
export interface BackupPayload {
  v: 1;
  kind: typeof BACKUP_KIND;
  created_at: string;
  user_id: string;
  username: string;
  vault: Record<string, unknown>;
  extra?: Record<string, unknown>;
}

export const backupError = {
  short: () => new KeyedError("backup.errShort"),
  notBackup: () => new KeyedError("backup.errNotBackup"),
  damaged: () => new KeyedError("backup.errDamaged"),
  version: () => new KeyedError("backup.errVersion"),
  kdf: () => new KeyedError("backup.errKdf"),
  // A wrong password and a damaged ciphertext read the same, so neither tells the other apart.
  password: () => new KeyedError("backup.errPassword"),
  content: () => new KeyedError("backup.errContent"),
  otherAccount: () => new KeyedError("backup.errOtherAccount"),
};

const encoder = new TextEncoder();

/** The password as the key sees it: white space at either end never counts. */
export function backupPasswordProblem(password: string): "short" | undefined {
  return [...password.trim()].length < MIN_PASSWORD_CHARS ? "short" : undefined;
}

async function deriveKey(password: string, salt: Uint8Array, iterations: number): Promise<Uint8Array> {
  const material = await crypto.subtle.importKey("raw", encoder.encode(password.trim()), "PBKDF2", false, [
    "deriveBits",
  ]);
  const bits = await crypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: salt as BufferSource, iterations },
    material,
    256,
  );
  return new Uint8Array(bits);
}

export async function encryptBackup(
  payload: BackupPayload,
  password: string,
  iterations = WRITTEN_ITERATIONS,
): Promise<string> {
  if (backupPasswordProblem(password)) throw backupError.short();
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const nonce = crypto.getRandomValues(new Uint8Array(12));
  const key = await deriveKey(password, salt, iterations);
  const ct = chacha20poly1305(key, nonce).encrypt(encoder.encode(JSON.stringify(payload)));
  const file = {
    v: 1,
    alg: BACKUP_ALG,
    iter: iterations,
    salt: toBase64(salt),
    nonce: toBase64(nonce),
    ct: toBase64(ct),
  };
  return BACKUP_PREFIX + JSON.stringify(file);
}

/** The iteration count a file asks for: missing or zero means the written default. */
export function fileIterations(iter: unknown): number | undefined {
  if (iter === undefined || iter === null || iter === 0) return WRITTEN_ITERATIONS;
  if (typeof iter !== "number" || !Number.isInteger(iter)) return undefined;
  return iter >= MIN_ITERATIONS && iter <= MAX_ITERATIONS ? iter : undefined;
}

function bytesOf(text: unknown, length?: number): Uint8Array | undefined {
  if (typeof text !== "string") return undefined;
  try {
    const bytes = fromCanonicalBase64(text);
    return length === undefined || bytes.length === length ? bytes : undefined;
  } catch {
    return undefined;
  }
}

/** Opens a backup text; every failure is a keyed error and nothing is written anywhere. */
export async function decryptBackup(text: string, password: string): Promise<BackupPayload> {
  const trimmed = text.trim();
  if (!trimmed.startsWith(BACKUP_PREFIX)) throw backupError.notBackup();
  let file: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(trimmed.slice(BACKUP_PREFIX.length));
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error();
    file = parsed as Record<string, unknown>;
  } catch {
    throw backupError.damaged();
  }
  if (file.v !== 1 || file.salt === undefined || file.nonce === undefined || file.ct === undefined) {
    throw backupError.version();
  }
  const iterations = fileIterations(file.iter);
  if (iterations === undefined) throw backupError.kdf();
  const salt = bytesOf(file.salt);
  const nonce = bytesOf(file.nonce, 12);
  const ct = bytesOf(file.ct);
  if (!salt || !nonce || !ct) throw backupError.password();
  let plaintext: Uint8Array;
  try {
    plaintext = chacha20poly1305(await deriveKey(password, salt, iterations), nonce).decrypt(ct);
  } catch {
    throw backupError.password();
  }
  let payload: unknown;
  try {
    payload = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(plaintext));
  } catch {
    throw backupError.content();
  }
  const record = payload as Partial<BackupPayload> | null;
  if (
    typeof record !== "object" ||
    record === null ||
    record.kind !== BACKUP_KIND ||
    typeof record.vault !== "object" ||
    record.vault === null
  ) {
    throw backupError.content();
  }
  return record as BackupPayload;
}
