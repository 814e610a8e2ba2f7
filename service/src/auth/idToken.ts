import { createHash, createSign, createVerify, generateKeyPairSync, type KeyObject } from "node:crypto";

/** Claims of the identity provider's phone id tokens that the service relies on. */
export interface PhoneIdClaims {
  iss: string;
  aud: string;
  sub: string;
  iat: number;
  exp: number;
  auth_time: number;
  phone_number: string;
}

export const issuerOf = (project: string) => `https://securetoken.google.com/${project}`;

const encodePart = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");

function decodePart(part: string | undefined): Record<string, unknown> | undefined {
  if (!part || !/^[A-Za-z0-9_-]+$/.test(part)) return undefined;
  try {
    const value = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    return value && typeof value === "object" && !Array.isArray(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/** An RS256 signing key with the id the token headers name it by. */
export interface IdTokenKey {
  kid: string;
  privateKey: KeyObject;
  publicKey: KeyObject;
}

export function newIdTokenKey(): IdTokenKey {
  const { privateKey, publicKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });
  const der = publicKey.export({ format: "der", type: "spki" });
  return { kid: createHash("sha256").update(der).digest("hex").slice(0, 40), privateKey, publicKey };
}

export function signIdToken(key: IdTokenKey, claims: PhoneIdClaims & Record<string, unknown>): string {
  const input = `${encodePart({ alg: "RS256", kid: key.kid, typ: "JWT" })}.${encodePart(claims)}`;
  const signature = createSign("RSA-SHA256").update(input).sign(key.privateKey).toString("base64url");
  return `${input}.${signature}`;
}

/**
 * The claims of a token that is signed by one of the given keys with RS256 (no other algorithm is taken),
 * issued for the project, unexpired and naming a phone number; undefined otherwise.
 */
export function verifyIdToken(
  token: string,
  keys: ReadonlyMap<string, KeyObject>,
  project: string,
  nowSeconds: number,
): PhoneIdClaims | undefined {
  const [headerPart, claimsPart, signaturePart, ...rest] = token.split(".");
  if (rest.length > 0 || !signaturePart || !/^[A-Za-z0-9_-]+$/.test(signaturePart)) return undefined;
  const header = decodePart(headerPart);
  const claims = decodePart(claimsPart);
  if (!header || !claims || header.alg !== "RS256" || typeof header.kid !== "string") return undefined;
  const key = keys.get(header.kid);
  if (!key) return undefined;
  const signed = createVerify("RSA-SHA256")
    .update(`${headerPart}.${claimsPart}`)
    .verify(key, Buffer.from(signaturePart, "base64url"));
  if (!signed) return undefined;
  const skew = 60;
  const isTime = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
  if (claims.iss !== issuerOf(project) || claims.aud !== project) return undefined;
  if (!isTime(claims.exp) || claims.exp <= nowSeconds) return undefined;
  if (!isTime(claims.iat) || claims.iat > nowSeconds + skew) return undefined;
  if (!isTime(claims.auth_time) || claims.auth_time > nowSeconds + skew) return undefined;
  if (typeof claims.sub !== "string" || !claims.sub || claims.sub.length > 128) return undefined;
  if (typeof claims.phone_number !== "string") return undefined;
  return claims as unknown as PhoneIdClaims;
}
