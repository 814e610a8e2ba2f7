import { readStoredSession, sameUserAndDevice } from "../api/session";
import type {
  DeviceKeyRecord,
  EnvelopeConversation,
  EnvelopeDeps,
  EnvelopeSession,
} from "../crypto/envelope";
import type { PageKeyStore, PageKeys } from "../crypto/identity/identity";
import { onIdentityRotated } from "../crypto/identity/identityRotation";
import { installPageKeys } from "../crypto/identity/pageKeys";
import type { PrekeyBundle } from "../crypto/ratchet";
import { installKtEnvironment, sessionLogAccess } from "../lib/kt/ktEnvironment";
import { followSessionEvents } from "../session/sessionFollowers";
import { browserSessionEnvironment, createSessionStore, type SessionStore } from "../session/sessionStore";
import {
  createPageVault,
  flushVault,
  historyDelete,
  historyGet,
  historyPut,
  installPageVault,
  startVaultOver,
  vaultedIdentityKey,
  vaultGet,
  vaultReady,
  vaultRemove,
  vaultRemovePrefix,
  vaultSet,
  vaultState,
} from "../vault/vault";
import { browserVaultEnvironment } from "../vault/vaultEnvironment";
import { isAdminRoute } from "./routes";

// The page's one-of-a-kind parts and how they reach each other. The entry calls `wirePage` once, before
// anything renders; nothing is built by importing a module. The key and message machinery is imported
// where it is built, so it stays out of the start-up bundle.

export interface WiredPage {
  /** The store of this page life; the root view hands it to every screen. */
  sessionStore: SessionStore;
  /** The page's pending-logout flush (shared while one runs). */
  flushQueuedLogouts(): Promise<number>;
}

export function wirePage(): WiredPage {
  wirePageVault();
  wirePageKeys();
  installKtEnvironment({
    logAccess: sessionLogAccess,
    storage: () => globalThis.localStorage,
    showBanner: () => {},
    ownIdentityKey: vaultedIdentityKey,
  });
  const adminRoute = isAdminRoute();
  const session = createSessionStore(browserSessionEnvironment(adminRoute));
  followSessionEvents(session.store, session.flushLogouts, adminRoute);
  return { sessionStore: session.store, flushQueuedLogouts: session.flushLogouts };
}

/** The page's one encrypted local store. */
export function wirePageVault(): void {
  installPageVault(createPageVault(browserVaultEnvironment()));
}

const vaultKeyStore: PageKeyStore = {
  store: { get: vaultGet, set: vaultSet, remove: vaultRemove, removePrefix: vaultRemovePrefix },
  ready: async () => {
    await vaultReady();
    const { status, setAside } = vaultState().getState();
    return setAside ? "set-aside" : status;
  },
  startOver: startVaultOver,
  flush: flushVault,
};

/** This device's keys in the encrypted store, built with the first sign-in from their own bundle. */
export function wirePageKeys(): void {
  installPageKeys(async () => (await import("../crypto/identity/identity")).createPageKeys(vaultKeyStore));
}

/** A user's device list, as both the envelopes and the older forms read it. */
async function fetchDeviceKeys(session: EnvelopeSession, userId: string): Promise<DeviceKeyRecord[]> {
  const { serviceApi } = await import("../api/catalogue");
  const reply = await serviceApi(session).deviceKeys(userId);
  return (Array.isArray(reply.devices) ? reply.devices : []) as unknown as DeviceKeyRecord[];
}

/** What the messaging runtime and the other sealed forms plug in once they exist. */
export type EnvelopeHooks = Pick<
  EnvelopeDeps,
  "isCurrentSession" | "updateSealKeys" | "group" | "legacy" | "acceptCallKey"
>;

/**
 * The secret-chat machinery over this device's keys: pairwise sessions kept in the encrypted store, the
 * older forms, and the envelope entry points with the older forms plugged in.
 */
export async function createPageSecretChats(keys: PageKeys) {
  const [{ serviceApi }, { createEnvelopes }, { createRatchet, platformBackend }, { createLegacyForms }, kt] =
    await Promise.all([
      import("../api/catalogue"),
      import("../crypto/envelope"),
      import("../crypto/ratchet"),
      import("../crypto/seal"),
      import("../lib/kt"),
    ]);
  const ratchet = createRatchet({
    store: { get: vaultGet, set: vaultSet, remove: vaultRemove },
    keys,
    bundles: keys,
    x25519: platformBackend,
  });
  let hooks: EnvelopeHooks = {
    isCurrentSession: (session) => sameUserAndDevice(readStoredSession(), session),
    updateSealKeys: () => {},
  };
  const legacy = createLegacyForms({
    ratchet,
    ownIdentity: keys.ensureIdentity,
    x25519: platformBackend,
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    fetchBundle: async (session, userId) =>
      (await serviceApi(session).keyBundle(userId)).bundle as unknown as PrekeyBundle | undefined,
    fetchDeviceKeys,
    verifyDeviceBinding: (session, userId, record) => kt.verifyDeviceBinding(session, userId, record),
    isCurrentSession: (session) => hooks.isCurrentSession(session),
  });
  hooks.legacy = legacy.forms;
  onIdentityRotated(legacy.clearSealKeyCache);

  const envelopes = createEnvelopes({
    ratchet,
    ownIdentityKey: async () => (await keys.ensureIdentity()).publicKey,
    fetchDeviceKeys,
    fetchConversation: async (session, id) =>
      (await serviceApi(session).conversation(id)).conversation as unknown as
        | EnvelopeConversation
        | undefined,
    verifyDeviceBinding: (session, userId, record) => kt.verifyDeviceBinding(session, userId, record),
    isCurrentSession: (session) => hooks.isCurrentSession(session),
    updateSealKeys: (id, sealKeys, members) => hooks.updateSealKeys(id, sealKeys, members),
    history: { get: historyGet, put: historyPut, delete: historyDelete },
    now: () => Date.now(),
    get group() {
      return hooks.group;
    },
    get legacy() {
      return hooks.legacy;
    },
    acceptCallKey: (id, sender, plaintext) => hooks.acceptCallKey?.(id, sender, plaintext),
  });

  return {
    ratchet,
    legacy,
    envelopes,
    configureEnvelopes(overrides: Partial<EnvelopeHooks>): void {
      hooks = { ...hooks, ...overrides };
    },
  };
}
