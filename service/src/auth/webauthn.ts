import { createHash, createPublicKey, type JsonWebKey, verify } from "node:crypto";
import { type CborValue, decodeCbor, decodeCborItem } from "./cbor";

const FLAG_USER_PRESENT = 0x01;
const FLAG_USER_VERIFIED = 0x04;
const FLAG_ATTESTED_DATA = 0x40;

/** A passkey check that failed; the reason is for logs and tests, never shown to users. */
export class PasskeyRejected extends Error {}

export interface RelyingParty {
  id: string;
  allowsOrigin(origin: string): boolean;
}

/**
 * Origins allowed for the relying party: the configured list, or when none is configured any https origin on
 * the relying-party host (and http for "localhost", which browsers treat as secure).
 */
export function relyingParty(id: string, origins: readonly string[]): RelyingParty {
  return {
    id,
    allowsOrigin(origin) {
      if (origins.length > 0) return origins.includes(origin);
      try {
        const url = new URL(origin);
        if (url.origin !== origin || url.hostname !== id) return false;
        return url.protocol === "https:" || (url.protocol === "http:" && id === "localhost");
      } catch {
        return false;
      }
    },
  };
}

const sha256 = (data: Uint8Array | string) => createHash("sha256").update(data).digest();

function reject(reason: string): never {
  throw new PasskeyRejected(reason);
}

/** The client data the browser signed: its type, the challenge we issued, and an allowed origin. */
function checkClientData(clientDataJson: Buffer, type: string, challenge: string, rp: RelyingParty): void {
  let data: { type?: unknown; challenge?: unknown; origin?: unknown; crossOrigin?: unknown };
  try {
    data = JSON.parse(clientDataJson.toString("utf8"));
  } catch {
    reject("client data is not JSON");
  }
  if (data.type !== type) reject("wrong client data type");
  if (typeof data.challenge !== "string" || data.challenge !== challenge) reject("wrong challenge");
  if (typeof data.origin !== "string" || !rp.allowsOrigin(data.origin)) reject("origin not allowed");
  if (data.crossOrigin === true) reject("cross-origin ceremony");
}

interface AuthenticatorData {
  flags: number;
  signCount: number;
  credentialId?: Buffer;
  publicKey?: CborValue;
}

function parseAuthenticatorData(bytes: Buffer, rp: RelyingParty): AuthenticatorData {
  if (bytes.length < 37) reject("authenticator data too short");
  if (!sha256(rp.id).equals(bytes.subarray(0, 32))) reject("wrong relying party");
  const flags = bytes[32] as number;
  if (!(flags & FLAG_USER_PRESENT)) reject("user not present");
  if (!(flags & FLAG_USER_VERIFIED)) reject("user not verified");
  const signCount = bytes.readUInt32BE(33);
  if (!(flags & FLAG_ATTESTED_DATA)) return { flags, signCount };
  if (bytes.length < 55) reject("attested data too short");
  const idLength = bytes.readUInt16BE(53);
  const credentialId = bytes.subarray(55, 55 + idLength);
  if (credentialId.length !== idLength || idLength === 0 || idLength > 1023) reject("bad credential id");
  const { value } = decodeCborItem(bytes, 55 + idLength);
  return { flags, signCount, credentialId: Buffer.from(credentialId), publicKey: value };
}

/** An ES256 COSE key (EC2, P-256) as a JSON web key; anything else is refused. */
function es256Jwk(cose: CborValue): JsonWebKey {
  if (!(cose instanceof Map)) reject("public key is not a COSE map");
  const x = cose.get(-2);
  const y = cose.get(-3);
  if (cose.get(1) !== 2 || cose.get(3) !== -7 || cose.get(-1) !== 1) reject("public key is not ES256");
  if (!(x instanceof Uint8Array) || !(y instanceof Uint8Array) || x.length !== 32 || y.length !== 32)
    reject("bad public key coordinates");
  const jwk: JsonWebKey = {
    kty: "EC",
    crv: "P-256",
    x: Buffer.from(x).toString("base64url"),
    y: Buffer.from(y).toString("base64url"),
  };
  try {
    createPublicKey({ key: jwk, format: "jwk" });
  } catch {
    reject("public key is not on the curve");
  }
  return jwk;
}

export interface NewPasskey {
  /** base64url of the credential id. */
  id: string;
  publicKey: JsonWebKey;
  signCount: number;
}

/** Checks a registration with attestation "none" and returns the new credential. */
export function verifyRegistration(input: {
  attestationObject: Buffer;
  clientDataJson: Buffer;
  challenge: string;
  rp: RelyingParty;
}): NewPasskey {
  checkClientData(input.clientDataJson, "webauthn.create", input.challenge, input.rp);
  let attestation: CborValue;
  try {
    attestation = decodeCbor(input.attestationObject);
  } catch {
    reject("attestation object is not CBOR");
  }
  if (!(attestation instanceof Map)) reject("attestation object is not a map");
  if (attestation.get("fmt") !== "none") reject("attestation format is not none");
  const statement = attestation.get("attStmt");
  if (!(statement instanceof Map) || statement.size !== 0) reject("attestation statement is not empty");
  const authData = attestation.get("authData");
  if (!(authData instanceof Uint8Array)) reject("missing authenticator data");
  let parsed: AuthenticatorData;
  try {
    parsed = parseAuthenticatorData(Buffer.from(authData), input.rp);
  } catch (error) {
    if (error instanceof PasskeyRejected) throw error;
    reject("authenticator data is malformed");
  }
  if (!parsed.credentialId || parsed.publicKey === undefined) reject("no attested credential");
  return {
    id: parsed.credentialId.toString("base64url"),
    publicKey: es256Jwk(parsed.publicKey),
    signCount: parsed.signCount,
  };
}

/**
 * Checks an assertion: the signature over authenticatorData ‖ SHA-256(clientDataJSON) with the stored key,
 * and a sign count that moved forward (a count that stands still or goes back hints at a cloned key; counters
 * that stay 0 belong to authenticators without one). Returns the new count.
 */
export function verifyAssertion(input: {
  authenticatorData: Buffer;
  clientDataJson: Buffer;
  signature: Buffer;
  challenge: string;
  rp: RelyingParty;
  publicKey: JsonWebKey;
  storedSignCount: number;
}): number {
  checkClientData(input.clientDataJson, "webauthn.get", input.challenge, input.rp);
  const data = parseAuthenticatorData(input.authenticatorData, input.rp);
  const signed = Buffer.concat([input.authenticatorData, sha256(input.clientDataJson)]);
  let valid = false;
  try {
    const key = createPublicKey({ key: input.publicKey, format: "jwk" });
    valid = verify("sha256", signed, { key, dsaEncoding: "der" }, input.signature);
  } catch {
    valid = false;
  }
  if (!valid) reject("bad signature");
  if ((data.signCount !== 0 || input.storedSignCount !== 0) && data.signCount <= input.storedSignCount)
    reject("sign count did not increase");
  return data.signCount;
}
