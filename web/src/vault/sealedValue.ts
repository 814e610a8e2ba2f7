/**
 * The at-rest value format: 12 random bytes (the GCM nonce, fresh for every write) followed by the
 * AES-256-GCM ciphertext and tag of the UTF-8 text; no associated data.
 */
const NONCE_BYTES = 12;
const TAG_BYTES = 16;

export interface SealedParts {
  nonce: Uint8Array<ArrayBuffer>;
  ciphertext: Uint8Array<ArrayBuffer>;
}

export async function sealParts(
  cryptoApi: Crypto,
  key: CryptoKey,
  plaintext: Uint8Array,
): Promise<SealedParts> {
  const nonce = cryptoApi.getRandomValues(new Uint8Array(NONCE_BYTES));
  const ciphertext = new Uint8Array(
    await cryptoApi.subtle.encrypt({ name: "AES-GCM", iv: nonce }, key, plaintext as Uint8Array<ArrayBuffer>),
  );
  return { nonce, ciphertext };
}

export async function sealBytes(
  cryptoApi: Crypto,
  key: CryptoKey,
  plaintext: Uint8Array,
): Promise<Uint8Array> {
  const { nonce, ciphertext } = await sealParts(cryptoApi, key, plaintext);
  const value = new Uint8Array(NONCE_BYTES + ciphertext.length);
  value.set(nonce);
  value.set(ciphertext, NONCE_BYTES);
  return value;
}

/**
 * Large values are stored as a Blob: Chromium copies a big byte array into the database on the main
 * thread (about 60 ms for 13 MiB), while a Blob is handed over without blocking it.
 */
export function asStoredBinary(sealed: SealedParts): Uint8Array | Blob {
  if (sealed.ciphertext.length >= LARGE_VALUE_BYTES) return new Blob([sealed.nonce, sealed.ciphertext]);
  const value = new Uint8Array(NONCE_BYTES + sealed.ciphertext.length);
  value.set(sealed.nonce);
  value.set(sealed.ciphertext, NONCE_BYTES);
  return value;
}

const LARGE_VALUE_BYTES = 1 << 20;

export async function sealForStorage(
  cryptoApi: Crypto,
  key: CryptoKey,
  plaintext: Uint8Array,
): Promise<Uint8Array | Blob> {
  return asStoredBinary(await sealParts(cryptoApi, key, plaintext));
}

/** The plaintext bytes, or undefined when the key does not open the value. */
export async function openSealed(
  cryptoApi: Crypto,
  key: CryptoKey,
  stored: unknown,
): Promise<Uint8Array | undefined> {
  const value = await asBytes(stored);
  if (!value || value.length < NONCE_BYTES + TAG_BYTES) return undefined;
  try {
    const opened = await cryptoApi.subtle.decrypt(
      { name: "AES-GCM", iv: value.subarray(0, NONCE_BYTES) as Uint8Array<ArrayBuffer> },
      key,
      value.subarray(NONCE_BYTES) as Uint8Array<ArrayBuffer>,
    );
    return new Uint8Array(opened);
  } catch {
    return undefined;
  }
}

async function asBytes(stored: unknown): Promise<Uint8Array | undefined> {
  if (isBlob(stored)) return new Uint8Array(await stored.arrayBuffer());
  if (stored instanceof Uint8Array) return stored;
  if (Object.prototype.toString.call(stored) === "[object ArrayBuffer]")
    return new Uint8Array(stored as ArrayBuffer);
  if (ArrayBuffer.isView(stored)) return new Uint8Array(stored.buffer, stored.byteOffset, stored.byteLength);
  return undefined;
}

function isBlob(value: unknown): value is Blob {
  return typeof value === "object" && value !== null && typeof (value as Blob).arrayBuffer === "function";
}
