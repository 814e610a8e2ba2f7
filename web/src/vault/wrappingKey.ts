import { type VaultDatabase, WRAP_ENTRY } from "./vaultDatabase";

/** Asks the desktop host for its vault secret; undefined outside the host. */
export type HostSecretSource = (() => Promise<unknown>) | undefined;

const HOST_SECRET_BYTES = 32;
const AES_GCM = { name: "AES-GCM", length: 256 } as const;

export interface WrappingKey {
  key: CryptoKey;
  source: "host" | "wrap";
}

/**
 * The host's secret as a non-exportable AES-GCM key, fetched at most once per page life; undefined
 * outside the host, on a failed call or on any length but 32 bytes.
 */
export function hostKeyOnce(
  cryptoApi: () => Crypto | undefined,
  hostSecret: HostSecretSource,
): () => Promise<CryptoKey | undefined> {
  let pending: Promise<CryptoKey | undefined> | undefined;
  return () => {
    pending ??= importHostSecret(cryptoApi(), hostSecret);
    return pending;
  };
}

async function importHostSecret(
  cryptoApi: Crypto | undefined,
  hostSecret: HostSecretSource,
): Promise<CryptoKey | undefined> {
  if (!hostSecret || !cryptoApi) return undefined;
  try {
    const reply = await hostSecret();
    if (typeof reply !== "string") return undefined;
    const raw = decodeBase64(reply);
    if (raw?.length !== HOST_SECRET_BYTES) return undefined;
    return await cryptoApi.subtle.importKey("raw", raw, "AES-GCM", false, ["encrypt", "decrypt"]);
  } catch {
    return undefined;
  }
}

function decodeBase64(text: string): Uint8Array<ArrayBuffer> | undefined {
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) return undefined;
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function readWrapEntry(db: VaultDatabase): Promise<CryptoKey | undefined> {
  const stored = await db.get(WRAP_ENTRY);
  return isCryptoKey(stored) ? stored : undefined;
}

function isCryptoKey(value: unknown): value is CryptoKey {
  return typeof value === "object" && value !== null && "algorithm" in value && "usages" in value;
}

/** A fresh browser-held key that the platform never lets the client export, stored as "wrap". */
export async function createWrapEntry(cryptoApi: Crypto, db: VaultDatabase): Promise<CryptoKey> {
  const key = await cryptoApi.subtle.generateKey(AES_GCM, false, ["encrypt", "decrypt"]);
  await db.put(WRAP_ENTRY, key);
  return key;
}

/**
 * The key for a write: the host's secret, else "wrap", else a new "wrap" when `mayCreate` allows it.
 * Undefined when no key may be used.
 */
export async function chooseWrappingKey(
  cryptoApi: Crypto,
  db: VaultDatabase,
  hostKey: CryptoKey | undefined,
  mayCreate: boolean,
): Promise<WrappingKey | undefined> {
  if (hostKey) return { key: hostKey, source: "host" };
  const wrap = await readWrapEntry(db);
  if (wrap) return { key: wrap, source: "wrap" };
  if (!mayCreate) return undefined;
  return { key: await createWrapEntry(cryptoApi, db), source: "wrap" };
}
