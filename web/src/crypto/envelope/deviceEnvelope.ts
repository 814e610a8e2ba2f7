import { fromCanonicalBase64, toBase64, utf8 } from "../../bytes";
import type { DecryptOptions, Ratchet } from "../ratchet/ratchet";
import type { RatchetHeader } from "../ratchet/types";
import { NotForThisDeviceError, SenderMismatchError } from "./errors";
import type { SenderCheck } from "./senderKeyCheck";

export const DEVICE_ENVELOPE_PREFIX = "WSv2.";
export const MAX_ENVELOPE_DEVICES = 12;
export const MAX_SEALED_ENVELOPE_CHARS = 112_640;
export const MAX_PARSED_ENVELOPE_CHARS = 225_280;

export const DEVICE_COUNT_INVALID = "Cihaz sayısı geçersiz";
export const DEVICE_SESSION_NOT_READY = "Cihaz oturumu hazır değil";
export const MESSAGE_TOO_LARGE = "Mesaj çok büyük";

export interface DeviceEntry {
  c: string;
  h: RatchetHeader;
}

export interface DeviceEnvelope {
  v: 2;
  f: string;
  k: string;
  t: Record<string, DeviceEntry>;
}

export const deviceSessionKey = (deviceId: string) => `dev:${deviceId}`;

export function isDeviceEnvelope(text: unknown): text is string {
  return typeof text === "string" && text.startsWith(DEVICE_ENVELOPE_PREFIX);
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

export function parseDeviceEnvelope(text: unknown): DeviceEnvelope | undefined {
  if (!isDeviceEnvelope(text) || text.length > MAX_PARSED_ENVELOPE_CHARS) return undefined;
  try {
    const value: unknown = JSON.parse(
      strictUtf8.decode(fromCanonicalBase64(text.slice(DEVICE_ENVELOPE_PREFIX.length))),
    );
    if (typeof value !== "object" || value === null) return undefined;
    const envelope = value as Partial<DeviceEnvelope>;
    if (envelope.v !== 2 || typeof envelope.f !== "string" || typeof envelope.k !== "string")
      return undefined;
    if (typeof envelope.t !== "object" || envelope.t === null) return undefined;
    return envelope as DeviceEnvelope;
  } catch {
    return undefined;
  }
}

/** What a per-device envelope needs from pairwise sessions. */
export type EnvelopeRatchet = Pick<Ratchet, "ratchetEncrypt" | "ratchetDecrypt" | "hasSession">;

const base64Length = (bytes: number) => 4 * Math.ceil(bytes / 3);

/** A lower bound of the envelope's length: the ciphertexts alone, base64 inside base64. */
function smallestEnvelopeLength(plaintextBytes: number, recipients: number): number {
  const ciphertext = base64Length(plaintextBytes + 16);
  return DEVICE_ENVELOPE_PREFIX.length + base64Length(ciphertext * recipients);
}

export async function sealDeviceEnvelope(
  ratchet: EnvelopeRatchet,
  plaintext: string,
  ownDeviceId: string,
  ownIdentityKey: string,
  deviceIds: string[],
): Promise<string> {
  const recipients = [...new Set(deviceIds)].filter((id) => id !== ownDeviceId).sort();
  if (recipients.length === 0 || recipients.length > MAX_ENVELOPE_DEVICES)
    throw new Error(DEVICE_COUNT_INVALID);
  // A text that cannot fit fails before any session advances: a lost first message would take its
  // session's set-up fields with it.
  if (smallestEnvelopeLength(utf8(plaintext).length, recipients.length) > MAX_SEALED_ENVELOPE_CHARS) {
    throw new Error(MESSAGE_TOO_LARGE);
  }
  const entries: Record<string, DeviceEntry> = {};
  for (const deviceId of recipients) {
    const sessionKey = deviceSessionKey(deviceId);
    if (!ratchet.hasSession(sessionKey)) throw new Error(DEVICE_SESSION_NOT_READY);
    const { ciphertext, header } = await ratchet.ratchetEncrypt(sessionKey, plaintext);
    entries[deviceId] = { c: ciphertext, h: header };
  }
  const envelope: DeviceEnvelope = { v: 2, f: ownDeviceId, k: ownIdentityKey, t: entries };
  const text = DEVICE_ENVELOPE_PREFIX + toBase64(utf8(JSON.stringify(envelope)));
  if (text.length > MAX_SEALED_ENVELOPE_CHARS) throw new Error(MESSAGE_TOO_LARGE);
  return text;
}

/** Whether the key transparency log vouches for a device's identity key; asked before a session is derived. */
export type DeviceAdmission = (identityKey: string, deviceId: string) => Promise<boolean>;

/**
 * Opens this device's entry and names the sending device. With a sender check, device `f` must be listed
 * with key `k` for the sender on every opening, not only the first: an existing session proves the device,
 * never who it belongs to. A session is set up from the envelope only when the sender check accepts and,
 * when an admission is given, the log vouches for the device; without a check no session is set up.
 */
export async function openDeviceEnvelopeFrom(
  ratchet: EnvelopeRatchet,
  text: string,
  ownDeviceId: string,
  senderCheck?: SenderCheck,
  admitDevice?: DeviceAdmission,
): Promise<{ plaintext: string; from: string }> {
  const envelope = parseDeviceEnvelope(text);
  if (!envelope) throw new Error("bad envelope");
  const entry = Object.hasOwn(envelope.t, ownDeviceId) ? envelope.t[ownDeviceId] : undefined;
  if (entry === undefined) throw new NotForThisDeviceError();
  if (typeof entry !== "object" || entry === null || typeof entry.c !== "string")
    throw new Error("bad envelope");
  const sessionKey = deviceSessionKey(envelope.f);
  const listed = !!senderCheck?.(envelope.k, envelope.f);
  const known = ratchet.hasSession(sessionKey);
  if (!known && !listed) throw new Error("sender key mismatch");
  if (known && senderCheck && !listed) throw new SenderMismatchError();
  const adoptIncomingInit = envelope.f < ownDeviceId;
  // A first message, or one that may replace an unanswered session, derives a session from `k`.
  const derives = !known || (adoptIncomingInit && entry.h?.spk_id !== undefined);
  if (derives && admitDevice && !(await admitDevice(envelope.k, envelope.f)))
    throw new Error("device refused by the key log");
  const options: DecryptOptions = { adoptIncomingInit, acceptNewSender: () => listed };
  const plaintext = await ratchet.ratchetDecrypt(
    sessionKey,
    envelope.k,
    entry.c,
    JSON.stringify(entry.h),
    options,
  );
  return { plaintext, from: envelope.f };
}

export async function openDeviceEnvelope(
  ratchet: EnvelopeRatchet,
  text: string,
  ownDeviceId: string,
  senderCheck?: SenderCheck,
): Promise<string> {
  return (await openDeviceEnvelopeFrom(ratchet, text, ownDeviceId, senderCheck)).plaintext;
}
