/**
 * The at-rest value format: 12 random bytes (the GCM nonce, fresh for every write) followed by the
 * AES-256-GCM ciphertext and tag of the UTF-8 text; no associated data.
 */
const NONCE_BYTES = 12;

export async function sealBytes(
  cryptoApi: Crypto,
  key: CryptoKey,
  plaintext: Uint8Array,
): Promise<Uint8Array> {
  const nonce = cryptoApi.getRandomValues(new Uint8Array(NONCE_BYTES));
  const sealed = new Uint8Array(
    await cryptoApi.subtle.encrypt({ name: "AES-GCM", iv: nonce }, key, plaintext as Uint8Array<ArrayBuffer>),
  );
  const value = new Uint8Array(NONCE_BYTES + sealed.length);
  value.set(nonce);
  value.set(sealed, NONCE_BYTES);
  return value;
}

/** The plaintext bytes, or undefined when the key does not open the value. */
export async function openSealed(
  cryptoApi: Crypto,
  key: CryptoKey,
  stored: unknown,
): Promise<Uint8Array | undefined> {
  const value = asBytes(stored);
  if (!value || value.length < NONCE_BYTES + 16) return undefined;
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

function asBytes(stored: unknown): Uint8Array | undefined {
  if (stored instanceof Uint8Array) return stored;
  if (Object.prototype.toString.call(stored) === "[object ArrayBuffer]")
    return new Uint8Array(stored as ArrayBuffer);
  if (ArrayBuffer.isView(stored)) return new Uint8Array(stored.buffer, stored.byteOffset, stored.byteLength);
  return undefined;
}
