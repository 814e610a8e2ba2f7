import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";

/** A small CBOR encoder for the values an authenticator emits (ints, texts, bytes, arrays, maps). */
export function encodeCbor(value: unknown): Buffer {
  const head = (major: number, length: number) => {
    if (length < 24) return Buffer.from([(major << 5) | length]);
    if (length < 256) return Buffer.from([(major << 5) | 24, length]);
    const bytes = Buffer.alloc(3);
    bytes[0] = (major << 5) | 25;
    bytes.writeUInt16BE(length, 1);
    return bytes;
  };
  if (typeof value === "number") return value >= 0 ? head(0, value) : head(1, -1 - value);
  if (typeof value === "string")
    return Buffer.concat([head(3, Buffer.byteLength(value)), Buffer.from(value)]);
  if (value instanceof Uint8Array) return Buffer.concat([head(2, value.length), value]);
  if (Array.isArray(value)) return Buffer.concat([head(4, value.length), ...value.map(encodeCbor)]);
  if (value instanceof Map)
    return Buffer.concat([
      head(5, value.size),
      ...[...value].flatMap(([k, v]) => [encodeCbor(k), encodeCbor(v)]),
    ]);
  throw new Error("cannot encode");
}

const sha256 = (data: Buffer | string) => createHash("sha256").update(data).digest();
const b64url = (bytes: Buffer) => bytes.toString("base64url");

export interface CeremonyOptions {
  origin?: string;
  rpId?: string;
  type?: string;
  flags?: number;
  signCount?: number;
  fmt?: string;
}

/** A platform authenticator in software: one ES256 credential, user verified, counting signatures. */
export function softAuthenticator(defaults: { rpId: string; origin: string }) {
  const { privateKey, publicKey } = generateKeyPairSync("ec", { namedCurve: "P-256" });
  const jwk = publicKey.export({ format: "jwk" });
  const credentialId = randomBytes(16);
  let signCount = 0;

  const clientData = (type: string, challenge: string, origin: string) =>
    Buffer.from(JSON.stringify({ type, challenge, origin, crossOrigin: false }));
  const authData = (rpId: string, flags: number, count: number, attested?: Buffer) => {
    const counter = Buffer.alloc(4);
    counter.writeUInt32BE(count);
    return Buffer.concat([sha256(rpId), Buffer.from([flags]), counter, ...(attested ? [attested] : [])]);
  };

  return {
    id: b64url(credentialId),
    register(challenge: string, options: CeremonyOptions = {}) {
      const cose = new Map<number, unknown>([
        [1, 2],
        [3, -7],
        [-1, 1],
        [-2, Buffer.from(jwk.x as string, "base64url")],
        [-3, Buffer.from(jwk.y as string, "base64url")],
      ]);
      const idLength = Buffer.alloc(2);
      idLength.writeUInt16BE(credentialId.length);
      const attested = Buffer.concat([Buffer.alloc(16), idLength, credentialId, encodeCbor(cose)]);
      const data = authData(options.rpId ?? defaults.rpId, options.flags ?? 0x45, 0, attested);
      const attestation = new Map<string, unknown>([
        ["fmt", options.fmt ?? "none"],
        ["attStmt", new Map()],
        ["authData", data],
      ]);
      return {
        client_data_json: b64url(
          clientData(options.type ?? "webauthn.create", challenge, options.origin ?? defaults.origin),
        ),
        attestation_object: b64url(encodeCbor(attestation)),
      };
    },
    assert(challenge: string, userHandle: string, options: CeremonyOptions = {}) {
      signCount = options.signCount ?? signCount + 1;
      const data = authData(options.rpId ?? defaults.rpId, options.flags ?? 0x05, signCount);
      const client = clientData(options.type ?? "webauthn.get", challenge, options.origin ?? defaults.origin);
      const signature = sign("sha256", Buffer.concat([data, sha256(client)]), privateKey);
      return {
        id: b64url(credentialId),
        client_data_json: b64url(client),
        authenticator_data: b64url(data),
        signature: b64url(signature),
        user_handle: userHandle,
      };
    },
  };
}
