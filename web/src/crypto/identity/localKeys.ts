import { concatBytes, fromCanonicalBase64, toBase64, utf8 } from "../../bytes";
import { IDENTITY_KEY, PREKEYS_KEY, RATCHET_PREFIX, SIGNING_KEY } from "../../vault/vaultedKeys";
import type { KeyPairRecord, PrekeyPair, PrekeyStore } from "../ratchet/types";
import type { Ed25519 } from "./ed25519";
import { type ReadResult, readKeyPair, readPrekeyStore } from "./keyRecords";

export const SIGNED_PREKEY_ID = 1;
export const PQ_PREKEY_ID = 1;
export const FIRST_ONE_TIME_ID = 100;
export const ONE_TIME_POOL_LIMIT = 300;
export const FULL_BUNDLE_COUNT = 100;
export const TOP_UP_COUNT = 60;
export const PQ_SIGNATURE_LABEL = "zelk-pq-prekey-v1";

/** The bundle this device publishes (body of the bundle upload; the request adds "caps"). */
export interface OwnPrekeyBundle {
  pq_prekey: { key_id: number; public_key: string; signature: string };
  identity_pubkey: string;
  signing_pubkey: string;
  signed_prekey: { key_id: number; public_key: string; signature: string };
  one_time_prekeys: { key_id: number; public_key: string }[];
}

/** "set-aside": earlier keys could not be opened and wait aside; new ones need the user's choice. */
export type VaultAvailability = "loading" | "open" | "locked" | "unavailable" | "set-aside";

/** Why this device's keys cannot be used now; the message is meant for the user. */
export class IdentityUnavailableError extends Error {
  constructor(readonly reason: "locked" | "unreadable") {
    super(reason === "locked" ? IDENTITY_LOCKED_TEXT : IDENTITY_UNREADABLE_TEXT);
    this.name = "IdentityUnavailableError";
  }
}

export const IDENTITY_LOCKED_TEXT =
  "Güvenli depo açılamadığı için bu cihazın anahtarları şu anda kullanılamıyor. Anahtarlar yayımlanmadı.";
export const IDENTITY_UNREADABLE_TEXT =
  "Bu cihazın kimlik anahtarı okunamadı. Anahtarlar yayımlanmadı; yeni bir kimlik ancak senin onayınla oluşturulur.";

export interface LocalKeyDependencies {
  /** The encrypted local store (vaulted keys). */
  store: {
    get(key: string): string | undefined;
    set(key: string, text: string): void;
    remove(key: string): void;
    removePrefix(prefix: string): void;
  };
  /** Waits for the store's load and tells whether it opened. */
  storeReady(): Promise<VaultAvailability>;
  /** The user chose new keys over the data the store set aside. */
  startOver?(): void;
  randomBytes(length: number): Uint8Array;
  x25519PublicKey(privateKey: Uint8Array): Promise<Uint8Array>;
  ed25519: Ed25519;
}

/** This device's identity, signing key and prekeys, kept in the encrypted local store. */
export function createLocalKeys(deps: LocalKeyDependencies) {
  // Key generation awaits the platform's crypto; one change at a time keeps ids unique and no
  // concurrent caller can create a second identity.
  let queue: Promise<unknown> = Promise.resolve();
  const exclusive = <T>(work: () => Promise<T>): Promise<T> => {
    const run = queue.then(work, work);
    queue = run.catch(() => undefined);
    return run;
  };

  async function usableStore(): Promise<void> {
    const availability = await deps.storeReady();
    if (availability === "locked") throw new IdentityUnavailableError("locked");
    // Keys that could not be opened are as good as unreadable ones: only the user may replace them.
    if (availability === "set-aside") throw new IdentityUnavailableError("unreadable");
  }

  async function freshX25519(): Promise<KeyPairRecord> {
    const privateKey = deps.randomBytes(32);
    const publicKey = await deps.x25519PublicKey(privateKey);
    return { publicKey: toBase64(publicKey), privateKey: toBase64(privateKey) };
  }

  async function freshEd25519(): Promise<KeyPairRecord> {
    const seed = deps.randomBytes(32);
    return { publicKey: toBase64(await deps.ed25519.publicKey(seed)), privateKey: toBase64(seed) };
  }

  /** Reads a pair, creating it only when no record exists at all. */
  async function ensurePair(key: string, fresh: () => Promise<KeyPairRecord>): Promise<KeyPairRecord> {
    await usableStore();
    return exclusive(async () => {
      const found: ReadResult<KeyPairRecord> = readKeyPair(deps.store.get(key));
      if (found.kind === "found") return found.value;
      if (found.kind === "unreadable") throw new IdentityUnavailableError("unreadable");
      const pair = await fresh();
      deps.store.set(key, JSON.stringify(pair));
      return pair;
    });
  }

  const ensureIdentity = () => ensurePair(IDENTITY_KEY, freshX25519);
  const ensureSigningKey = () => ensurePair(SIGNING_KEY, freshEd25519);

  const loadPrekeys = (): PrekeyStore | undefined => readPrekeyStore(deps.store.get(PREKEYS_KEY));
  const savePrekeys = (store: PrekeyStore): void => deps.store.set(PREKEYS_KEY, JSON.stringify(store));

  async function freshOneTime(store: PrekeyStore, count: number): Promise<PrekeyPair[]> {
    const made: PrekeyPair[] = [];
    for (let i = 0; i < count; i++) {
      made.push({ id: store.nextId, ...(await freshX25519()) });
      store.nextId += 1;
    }
    return made;
  }

  // The post-quantum code loads only here, when prekeys are made: signing in needs the identity alone.
  async function ensurePq(store: PrekeyStore): Promise<void> {
    if (store.pq) return;
    const { ml_kem768 } = await import("@noble/post-quantum/ml-kem.js");
    const { publicKey, secretKey } = ml_kem768.keygen(deps.randomBytes(64));
    store.pq = { id: PQ_PREKEY_ID, publicKey: toBase64(publicKey), secretKey: toBase64(secretKey) };
  }

  async function signedBundle(
    identity: KeyPairRecord,
    signing: KeyPairRecord,
    store: PrekeyStore,
    oneTime: PrekeyPair[],
  ): Promise<OwnPrekeyBundle> {
    const seed = fromCanonicalBase64(signing.privateKey);
    const pq = store.pq as NonNullable<PrekeyStore["pq"]>;
    const [signedSignature, pqSignature] = await Promise.all([
      deps.ed25519.sign(seed, fromCanonicalBase64(store.signed.publicKey)),
      deps.ed25519.sign(seed, concatBytes(utf8(PQ_SIGNATURE_LABEL), fromCanonicalBase64(pq.publicKey))),
    ]);
    return {
      pq_prekey: { key_id: pq.id, public_key: pq.publicKey, signature: toBase64(pqSignature) },
      identity_pubkey: identity.publicKey,
      signing_pubkey: signing.publicKey,
      signed_prekey: {
        key_id: store.signed.id,
        public_key: store.signed.publicKey,
        signature: toBase64(signedSignature),
      },
      one_time_prekeys: oneTime.map((pair) => ({ key_id: pair.id, public_key: pair.publicKey })),
    };
  }

  /** The full bundle: the pool filled up to `count`, every one-time key of the pool listed. */
  async function buildPrekeyBundle(count = FULL_BUNDLE_COUNT): Promise<OwnPrekeyBundle> {
    const identity = await ensureIdentity();
    const signing = await ensureSigningKey();
    return exclusive(async () => {
      const store = loadPrekeys() ?? {
        signed: { id: SIGNED_PREKEY_ID, ...(await freshX25519()) },
        oneTime: [],
        nextId: FIRST_ONE_TIME_ID,
      };
      if (store.oneTime.length < count) {
        store.oneTime.push(...(await freshOneTime(store, count - store.oneTime.length)));
      }
      await ensurePq(store);
      savePrekeys(store);
      return signedBundle(identity, signing, store, store.oneTime);
    });
  }

  /** A bundle carrying only `count` new one-time keys; the pool keeps its newest 300. */
  async function topUpPrekeys(count = TOP_UP_COUNT): Promise<OwnPrekeyBundle> {
    const identity = await ensureIdentity();
    const signing = await ensureSigningKey();
    if (!loadPrekeys()) return buildPrekeyBundle(Math.max(count, FULL_BUNDLE_COUNT));
    return exclusive(async () => {
      const store = loadPrekeys();
      if (!store) throw new Error("prekey store vanished");
      const made = await freshOneTime(store, count);
      store.oneTime = [...store.oneTime, ...made].slice(-ONE_TIME_POOL_LIMIT);
      await ensurePq(store);
      savePrekeys(store);
      return signedBundle(identity, signing, store, made);
    });
  }

  /** Forgets this device's keys and every session built on them. */
  function wipeKeyMaterial(): void {
    for (const key of [IDENTITY_KEY, SIGNING_KEY, PREKEYS_KEY]) deps.store.remove(key);
    deps.store.removePrefix(RATCHET_PREFIX);
  }

  /** The user's explicit choice after an unreadable identity: start over with new keys. */
  async function resetIdentity(): Promise<KeyPairRecord> {
    deps.startOver?.();
    await usableStore();
    await exclusive(async () => wipeKeyMaterial());
    return ensureIdentity();
  }

  return {
    ensureIdentity,
    ensureSigningKey,
    loadPrekeys,
    savePrekeys,
    buildPrekeyBundle,
    topUpPrekeys,
    wipeKeyMaterial,
    resetIdentity,
  };
}

export type LocalKeys = ReturnType<typeof createLocalKeys>;
