import { deviceSessionKey } from "./deviceEnvelope";
import type { DeviceKeyRecord, EnvelopeDeps } from "./envelopeDeps";
import type { EnvelopeConversation, EnvelopeSession, SealKey } from "./types";

const GROUP_REFRESH_MS = 2_000;
const OTHER_REFRESH_MS = 30_000;

export interface DeviceSessions {
  ensureDeviceSessions(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
  ): Promise<string[] | undefined>;
  refreshSealKeys(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
  ): Promise<EnvelopeConversation>;
}

export function createDeviceSessions(deps: EnvelopeDeps): DeviceSessions {
  const lastRefresh = new Map<string, number>();
  // Set-up of one device's session runs once at a time, so two seals never both initiate it.
  const setUps = new Map<string, Promise<void>>();

  async function refreshSealKeys(session: EnvelopeSession, conversation: EnvelopeConversation) {
    const interval = conversation.type === "group" ? GROUP_REFRESH_MS : OTHER_REFRESH_MS;
    const last = lastRefresh.get(conversation.id);
    const now = deps.now();
    if (last !== undefined && now - last < interval) return conversation;
    lastRefresh.set(conversation.id, now);
    try {
      const fresh = await deps.fetchConversation(session, conversation.id);
      if (!fresh || !Array.isArray(fresh.seal_keys)) return conversation;
      const members = Array.isArray(fresh.members) ? fresh.members : undefined;
      deps.updateSealKeys(conversation.id, fresh.seal_keys, members);
      return { ...conversation, seal_keys: fresh.seal_keys, ...(members ? { members } : {}) };
    } catch {
      return conversation;
    }
  }

  function setUpDevice(session: EnvelopeSession, userId: string, record: DeviceKeyRecord): Promise<void> {
    const previous = setUps.get(record.device_id) ?? Promise.resolve();
    const run = previous.then(async () => {
      const sessionKey = deviceSessionKey(record.device_id);
      if (deps.ratchet.hasSession(sessionKey)) return;
      if (!(await deps.verifyDeviceBinding(session, userId, record))) return;
      if (deps.ratchet.hasSession(sessionKey)) return;
      await deps.ratchet.initiateSession(sessionKey, record).catch(() => undefined);
    });
    const tail = run.catch(() => undefined);
    setUps.set(record.device_id, tail);
    tail.then(() => {
      if (setUps.get(record.device_id) === tail) setUps.delete(record.device_id);
    });
    return tail;
  }

  async function ensureDeviceSessions(session: EnvelopeSession, conversation: EnvelopeConversation) {
    const ownUserId = session.user.id;
    const ownDeviceId = session.device_id;
    const recipientUsers =
      conversation.type === "group"
        ? (conversation.members ?? []).map((member) => member.id).filter((id) => id !== ownUserId)
        : conversation.peer?.id
          ? [conversation.peer.id]
          : [];
    if (recipientUsers.length === 0) return undefined;

    const candidates = (conversation.seal_keys ?? []).filter(
      (key) => key.device_id !== key.user_id && key.device_id !== ownDeviceId && key.live === true,
    );
    const recipients = candidates.filter((key) => recipientUsers.includes(key.user_id));
    const everyUserReachable = recipientUsers.every((user) => recipients.some((key) => key.user_id === user));
    if (!everyUserReachable || !recipients.every((key) => key.v2 === true)) return undefined;

    const capable = candidates.filter((key) => key.v2 === true);
    const hasSession = (key: SealKey) => deps.ratchet.hasSession(deviceSessionKey(key.device_id));
    const missingUsers = [...new Set(capable.filter((key) => !hasSession(key)).map((key) => key.user_id))];
    for (const userId of missingUsers) {
      let records: DeviceKeyRecord[];
      try {
        records = await deps.fetchDeviceKeys(session, userId);
      } catch {
        records = [];
      }
      if (!deps.isCurrentSession(session)) return undefined;
      for (const record of records) {
        if (!record || typeof record.device_id !== "string" || record.device_id === ownDeviceId) continue;
        const wanted = capable.some((key) => key.user_id === userId && key.device_id === record.device_id);
        if (!wanted || deps.ratchet.hasSession(deviceSessionKey(record.device_id))) continue;
        await setUpDevice(session, userId, record);
      }
    }

    if (!recipients.every(hasSession)) return undefined;
    return capable.filter(hasSession).map((key) => key.device_id);
  }

  return { ensureDeviceSessions, refreshSealKeys };
}
