import type { DeviceKeyRecord } from "../envelope/envelopeDeps";
import type { EnvelopeConversation, EnvelopeSession } from "../envelope/types";
import type { RecipientKey } from "./staticSeal";

export interface PeerKeyCheckDeps {
  /** The transparency log's binding check of one device's keys (false: the log contradicts them). */
  verifyDeviceBinding(
    session: EnvelopeSession,
    userId: string,
    record: { device_id: string; identity_pubkey: string; signing_pubkey?: string | null },
  ): Promise<boolean>;
  fetchDeviceKeys(session: EnvelopeSession, userId: string): Promise<DeviceKeyRecord[]>;
}

export interface PeerKeyCheck {
  /** Whether the log lets every key be used for its user; stops at the first refusal. */
  vouchKeys(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    keys: (RecipientKey & { signingKey?: string })[],
  ): Promise<boolean>;
  /** Forgets the keys vouched for so far, so they are checked again. */
  forgetVouched(): void;
}

/**
 * The binding check that per-device sessions run, for the keys of the older secret-chat forms: a key is
 * checked as the key of the device it is listed for. A key that no device of its user lists cannot be
 * checked and is refused.
 */
export function createPeerKeyCheck(deps: PeerKeyCheckDeps): PeerKeyCheck {
  let vouched = new Set<string>();

  async function deviceOf(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    key: RecipientKey & { signingKey?: string },
  ): Promise<{ device_id: string; identity_pubkey: string; signing_pubkey?: string | null } | undefined> {
    const listed =
      key.deviceId ??
      (conversation.seal_keys ?? []).find(
        (entry) => entry.user_id === key.userId && entry.identity_pubkey === key.identityKey,
      )?.device_id;
    if (listed)
      return { device_id: listed, identity_pubkey: key.identityKey, signing_pubkey: key.signingKey };
    const records = await deps.fetchDeviceKeys(session, key.userId).catch(() => []);
    const record = records.find(
      (candidate) =>
        typeof candidate?.device_id === "string" && candidate.identity_pubkey === key.identityKey,
    );
    return record && { ...record, signing_pubkey: key.signingKey ?? record.signing_pubkey };
  }

  async function vouchKeys(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    keys: (RecipientKey & { signingKey?: string })[],
  ): Promise<boolean> {
    const generation = vouched;
    for (const key of keys) {
      const id = [
        session.user.id,
        key.userId,
        key.deviceId ?? "",
        key.identityKey,
        key.signingKey ?? "",
      ].join("|");
      if (generation.has(id)) continue;
      const record = await deviceOf(session, conversation, key);
      if (!record || !(await deps.verifyDeviceBinding(session, key.userId, record))) return false;
      generation.add(id);
    }
    return true;
  }

  return {
    vouchKeys,
    forgetVouched() {
      vouched = new Set();
    },
  };
}
