import { sha256 } from "@noble/hashes/sha2.js";
import { apiRequest } from "../api/request";
import { stepUpHeaders } from "../api/stepUp";
import { toBase64 } from "../bytes";
import { KeyedError } from "../i18n/keyedError";
import { deviceIdentityFields } from "./deviceIdentity";

/** The only way a new device may be linked: it keeps its own identity key; no private key travels. */
export const LINK_KEY_MODE = "device-local-v1";

export interface LinkCode {
  id: string;
  secret: string;
  key_mode: string;
  /** This device's identity public key, carried in the payload. */
  identity_pubkey: string;
  /**
   * Proves to the service that a poll comes from this device: only its hash was sent, and it is never in the
   * payload, so whoever sees the QR code cannot collect the approved session.
   */
  collect_secret: string;
  payload: string;
  [field: string]: unknown;
}

export interface LinkStatus {
  status: string;
  access_token?: string;
  refresh_token?: string;
  user?: { id: string; [field: string]: unknown };
  device_id?: string;
  key_mode?: string;
  identity_pubkey?: string;
  [field: string]: unknown;
}

/** Asks the service for a link code that a signed-in device of the account can approve. */
export async function createLinkCode(): Promise<LinkCode> {
  const { identity_pubkey, platform, device_name } = await deviceIdentityFields();
  const collectSecret = crypto.getRandomValues(new Uint8Array(32));
  const reply = await apiRequest<Record<string, unknown>>("/v1/auth/qr/new", {
    method: "POST",
    body: JSON.stringify({
      platform,
      device_name,
      identity_pubkey,
      collect_hash: toBase64(sha256(collectSecret)),
    }),
  });
  if (reply.key_mode !== LINK_KEY_MODE) throw new KeyedError("qr.updateNeeded");
  const id = String(reply.id ?? "");
  const secret = String(reply.secret ?? "");
  return {
    ...reply,
    id,
    secret,
    key_mode: LINK_KEY_MODE,
    identity_pubkey,
    collect_secret: toBase64(collectSecret),
    payload: `zelk://link?id=${encodeURIComponent(id)}&s=${encodeURIComponent(secret)}&pk=${encodeURIComponent(identity_pubkey)}`,
  };
}

/** Asks whether the code was approved; only the device that created it can, with its collecting secret. */
export function pollLinkCode(link: Pick<LinkCode, "id" | "secret" | "collect_secret">): Promise<LinkStatus> {
  return apiRequest<LinkStatus>(`/v1/auth/qr/${encodeURIComponent(link.id)}/status`, {
    method: "POST",
    body: JSON.stringify({ secret: link.secret, collect_secret: link.collect_secret }),
  });
}

/** Only a reply for our own key under the device-local mode, with no private key in it at all, is used. */
export function linkReplyTrusted(reply: LinkStatus | null | undefined, identityPubkey: string): boolean {
  return (
    !!reply &&
    !!identityPubkey &&
    reply.key_mode === LINK_KEY_MODE &&
    reply.identity_pubkey === identityPubkey &&
    !Object.hasOwn(reply, "identity_priv")
  );
}

const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const IDENTITY_KEY_SHAPE = /^[A-Za-z0-9+/]{43}=$/;

/** Reads a scanned link: the whole "zelk://link?…" text or only its query. */
export function parseLinkPayload(text: string): { id: string; secret: string; identityPubkey: string } {
  const trimmed = text.trim();
  const query = trimmed.includes("?") ? trimmed.slice(trimmed.indexOf("?") + 1) : trimmed;
  const params = new URLSearchParams(query);
  return {
    id: params.get("id") ?? "",
    secret: params.get("s") ?? params.get("secret") ?? "",
    identityPubkey: params.get("pk") ?? "",
  };
}

/** Called by the signed-in device that scanned the code; checks the code's shape before any request. */
export async function approveLinkCode(
  accessToken: string,
  linkId: string,
  secret: string,
  identityPubkey: string,
  stepUpToken?: string,
): Promise<Record<string, unknown>> {
  if (!UUID_SHAPE.test(linkId)) throw new KeyedError("qr.invalidCode");
  if (!secret || !IDENTITY_KEY_SHAPE.test(identityPubkey)) throw new KeyedError("qr.updateBoth");
  return apiRequest(
    `/v1/auth/qr/${encodeURIComponent(linkId)}/approve`,
    {
      method: "POST",
      body: JSON.stringify({ secret, identity_pubkey: identityPubkey }),
      headers: stepUpHeaders(stepUpToken),
    },
    accessToken,
  );
}
