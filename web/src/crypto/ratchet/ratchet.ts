import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";
import { fromCanonicalBase64, fromUtf8, toBase64, utf8 } from "../../bytes";
import { RATCHET_PREFIX } from "../../vault/vaultedKeys";
import type { RatchetDeps } from "./deps";
import { parseRatchetHeader } from "./header";
import { chainStep, headerAad, initialSecret, openMessageBytes, rootStep, sealMessage } from "./kdf";
import type { PrekeyBundle, PrekeyStore, RatchetHeader, RatchetState, SessionInit } from "./types";

export const MAX_SKIP_PER_STEP = 200;
export const MAX_STORED_SKIPPED = 2000;

export interface DecryptOptions {
  adoptIncomingInit?: boolean;
  /**
   * Asked before a session is derived from this message (no session yet, or an unanswered one being
   * adopted); a false answer refuses the message with "sender key mismatch" and sets nothing up.
   */
  acceptNewSender?: (identityKey: string) => boolean;
}

export interface AcceptedSession {
  state: RatchetState;
  /** The prekey store without the one-time prekey this session used, when it used one. */
  prekeys?: PrekeyStore;
  oneTimePrekeyId?: number;
}

export interface Ratchet {
  initiateSession(sessionKey: string, bundle: PrekeyBundle): Promise<void>;
  acceptSession(header: RatchetHeader, senderIdentityKey: string): Promise<AcceptedSession>;
  ratchetEncrypt(
    sessionKey: string,
    plaintext: string,
  ): Promise<{ ciphertext: string; header: RatchetHeader }>;
  ratchetDecrypt(
    sessionKey: string,
    senderIdentityKey: string,
    ciphertext: string,
    headerText: string,
    options?: DecryptOptions,
  ): Promise<string>;
  hasSession(sessionKey: string): boolean;
}

export function stateKey(sessionKey: string): string {
  return RATCHET_PREFIX + sessionKey;
}

export function initKey(sessionKey: string): string {
  return `${RATCHET_PREFIX}${sessionKey}.init`;
}

function parseJson(text: string | null | undefined): unknown {
  if (typeof text !== "string") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** ML-KEM-768 encapsulation to a base64 public key; nothing for a key that is not one. */
function encapsulateTo(publicKey: string): { cipherText: Uint8Array; sharedSecret: Uint8Array } | undefined {
  try {
    return ml_kem768.encapsulate(fromCanonicalBase64(publicKey));
  } catch {
    return undefined;
  }
}

function isState(value: unknown): value is RatchetState {
  return typeof value === "object" && value !== null && (value as RatchetState).established === true;
}

export function createRatchet(deps: RatchetDeps): Ratchet {
  const { store, keys, bundles, x25519 } = deps;
  // The primitives are asynchronous; operations on one session must still never interleave.
  const queues = new Map<string, Promise<unknown>>();

  function exclusive<T>(sessionKey: string, run: () => Promise<T>): Promise<T> {
    const previous = queues.get(sessionKey) ?? Promise.resolve();
    const result = previous.then(run, run);
    const tail = result.catch(() => undefined);
    queues.set(sessionKey, tail);
    tail.then(() => {
      if (queues.get(sessionKey) === tail) queues.delete(sessionKey);
    });
    return result;
  }

  function loadState(sessionKey: string): RatchetState | undefined {
    const value = parseJson(store.get(stateKey(sessionKey)));
    return isState(value) ? value : undefined;
  }

  function loadInit(sessionKey: string): SessionInit | undefined {
    const value = parseJson(store.get(initKey(sessionKey)));
    return typeof value === "object" && value !== null ? (value as SessionInit) : undefined;
  }

  /** X25519 of an own key pair (private, public) with the other side's public key. */
  async function dh(own: { privateKey: string; publicKey?: string }, theirs: string): Promise<Uint8Array> {
    const ownPublic = own.publicKey ? fromCanonicalBase64(own.publicKey) : undefined;
    return x25519.shared(fromCanonicalBase64(own.privateKey), fromCanonicalBase64(theirs), ownPublic);
  }

  const ownRatchetKey = (state: RatchetState) => ({
    privateKey: state.dhSendPriv,
    publicKey: state.dhSendPub,
  });

  async function initiate(sessionKey: string, bundle: PrekeyBundle): Promise<void> {
    // Checks, agreements and the encapsulation run together; nothing is kept before the signed prekey's
    // signature is known good, and a bad signature fails first whatever else failed.
    const signedOk = Promise.resolve(bundles.verifySignedPrekey(bundle));
    const pqChecked = Promise.resolve(bundles.validPqPrekey(bundle));
    const signedPrekey = bundle.signed_prekey.public_key;
    const oneTime = bundle.one_time_prekey?.public_key ? bundle.one_time_prekey : undefined;
    const agreed = Promise.all([keys.ensureIdentity(), x25519.generate()]).then(async ([identity, pair]) => {
      const ephemeral = { privateKey: toBase64(pair.privateKey), publicKey: toBase64(pair.publicKey) };
      const outputs = await Promise.all([
        dh(identity, signedPrekey),
        dh(ephemeral, bundle.identity_pubkey),
        dh(ephemeral, signedPrekey),
        ...(oneTime?.public_key ? [dh(ephemeral, oneTime.public_key)] : []),
      ]);
      return { ephemeral, outputs };
    });
    // The encapsulation waits for no check: it is thrown away unless the post-quantum prekey verifies.
    const pqOffered = bundle.pq_prekey?.public_key;
    const speculative = typeof pqOffered === "string" ? encapsulateTo(pqOffered) : undefined;
    agreed.catch(() => undefined);
    pqChecked.catch(() => undefined);
    if (!(await signedOk)) throw new Error("invalid signed prekey signature");
    const { ephemeral, outputs } = await agreed;
    const pqPrekey = await pqChecked;
    const encapsulated =
      pqPrekey && pqPrekey.public_key === pqOffered && speculative
        ? speculative
        : pqPrekey
          ? encapsulateTo(pqPrekey.public_key)
          : undefined;
    const secret = initialSecret(outputs, encapsulated?.sharedSecret);
    // The first chain comes from X25519(EK, SPK), the same value as the third DH output.
    const [root, chain] = rootStep(secret, outputs[2] as Uint8Array);
    const state: RatchetState = {
      rootKey: toBase64(root),
      sendChain: toBase64(chain),
      recvChain: null,
      dhSendPub: ephemeral.publicKey,
      dhSendPriv: ephemeral.privateKey,
      dhRecv: signedPrekey,
      nSend: 0,
      nRecv: 0,
      pn: 0,
      skipped: {},
      established: true,
      adV2: bundles.hasCapability(bundle.caps, "dr2"),
    };
    const init: SessionInit = { spk_id: bundle.signed_prekey.key_id };
    if (oneTime) init.opk_id = oneTime.key_id;
    if (pqPrekey && encapsulated) {
      init.pq_id = pqPrekey.key_id;
      init.pq_ct = toBase64(encapsulated.cipherText);
    }
    store.set(stateKey(sessionKey), JSON.stringify(state));
    store.set(initKey(sessionKey), JSON.stringify(init));
  }

  async function acceptSession(header: RatchetHeader, senderIdentityKey: string): Promise<AcceptedSession> {
    const prekeys = keys.loadPrekeys();
    if (!prekeys) throw new Error("no local prekeys");
    const identity = await keys.ensureIdentity();
    const ephemeral = header.dh;
    const signedPriv = prekeys.signed.privateKey;
    let remaining: PrekeyStore | undefined;
    let oneTimePrekeyId: number | undefined;
    const ownKeys = [prekeys.signed, identity, prekeys.signed];
    const theirKeys = [senderIdentityKey, ephemeral, ephemeral];
    if (header.opk_id !== undefined && header.opk_id !== 0) {
      const used = prekeys.oneTime.find((prekey) => prekey.id === header.opk_id);
      if (!used) throw new Error("one-time prekey unavailable");
      ownKeys.push(used);
      theirKeys.push(ephemeral);
      oneTimePrekeyId = used.id;
      remaining = { ...prekeys, oneTime: prekeys.oneTime.filter((prekey) => prekey !== used) };
    }
    const agreed = Promise.all(ownKeys.map((own, i) => dh(own, theirKeys[i] as string)));
    agreed.catch(() => undefined);
    // Decapsulation runs on this thread while the platform computes the agreements; a failed agreement
    // is still reported before a post-quantum failure.
    let pq: { secret?: Uint8Array; error?: unknown } = {};
    try {
      if (header.pq_ct !== undefined) {
        if (!prekeys.pq || header.pq_id !== prekeys.pq.id) throw new Error("post-quantum prekey unavailable");
        pq = {
          secret: ml_kem768.decapsulate(
            fromCanonicalBase64(header.pq_ct as string),
            fromCanonicalBase64(prekeys.pq.secretKey),
          ),
        };
      }
    } catch (error) {
      pq = { error };
    }
    const outputs = await agreed;
    if (pq.error !== undefined) throw pq.error;
    const pqSecret = pq.secret;
    const [root, chain] = rootStep(initialSecret(outputs, pqSecret), outputs[2] as Uint8Array);
    const state: RatchetState = {
      rootKey: toBase64(root),
      sendChain: null,
      recvChain: toBase64(chain),
      dhSendPub: prekeys.signed.publicKey,
      dhSendPriv: signedPriv,
      dhRecv: ephemeral,
      nSend: 0,
      nRecv: 0,
      pn: 0,
      skipped: {},
      established: true,
      adV2: header.v === 2,
    };
    return { state, ...(remaining ? { prekeys: remaining, oneTimePrekeyId } : {}) };
  }

  async function encrypt(sessionKey: string, plaintext: string) {
    const state = loadState(sessionKey);
    if (!state || state.restored) throw new Error("no send chain");
    if (state.sendChain === null) {
      if (!state.dhRecv) throw new Error("no send chain");
      const fresh = await x25519.generate();
      state.dhSendPub = toBase64(fresh.publicKey);
      state.dhSendPriv = toBase64(fresh.privateKey);
      const [root, chain] = rootStep(
        fromCanonicalBase64(state.rootKey),
        await dh(ownRatchetKey(state), state.dhRecv),
      );
      state.rootKey = toBase64(root);
      state.sendChain = toBase64(chain);
      state.nSend = 0;
    }
    const [messageKey, next] = chainStep(fromCanonicalBase64(state.sendChain));
    state.sendChain = toBase64(next);
    const header: RatchetHeader = { dh: state.dhSendPub, n: state.nSend, pn: state.pn };
    if (state.adV2) header.v = 2;
    const init = state.nSend === 0 ? loadInit(sessionKey) : undefined;
    if (init) {
      header.spk_id = init.spk_id;
      if (init.opk_id !== undefined) header.opk_id = init.opk_id;
      if (init.pq_ct !== undefined) {
        header.pq_id = init.pq_id;
        header.pq_ct = init.pq_ct;
      }
    }
    const aad = state.adV2 ? headerAad(header.dh, header.pn, header.n) : undefined;
    const ciphertext = toBase64(sealMessage(messageKey, state.nSend, utf8(plaintext), aad));
    state.nSend += 1;
    store.set(stateKey(sessionKey), JSON.stringify(state));
    return { ciphertext, header };
  }

  function skipUntil(state: RatchetState, target: number): void {
    if (state.recvChain === null || state.dhRecv === null) return;
    if (target - state.nRecv > MAX_SKIP_PER_STEP) throw new Error("too many skipped");
    let chain = fromCanonicalBase64(state.recvChain);
    while (state.nRecv < target) {
      const [messageKey, next] = chainStep(chain);
      state.skipped[`${state.dhRecv}:${state.nRecv}`] = toBase64(messageKey);
      chain = next;
      state.nRecv += 1;
    }
    state.recvChain = toBase64(chain);
    const names = Object.keys(state.skipped);
    for (let i = 0; i < names.length - MAX_STORED_SKIPPED; i++) delete state.skipped[names[i] as string];
  }

  async function dhRatchetStep(state: RatchetState, theirKey: string): Promise<void> {
    state.pn = state.nSend;
    state.nSend = 0;
    state.nRecv = 0;
    state.dhRecv = theirKey;
    const receiving = dh(ownRatchetKey(state), theirKey);
    const fresh = await x25519.generate();
    const freshPriv = toBase64(fresh.privateKey);
    const freshPair = { privateKey: freshPriv, publicKey: toBase64(fresh.publicKey) };
    const [received, sending] = await Promise.all([receiving, dh(freshPair, theirKey)]);
    const [root, recvChain] = rootStep(fromCanonicalBase64(state.rootKey), received);
    state.dhSendPub = freshPair.publicKey;
    state.dhSendPriv = freshPriv;
    const [nextRoot, sendChain] = rootStep(root, sending);
    state.rootKey = toBase64(nextRoot);
    state.recvChain = toBase64(recvChain);
    state.sendChain = toBase64(sendChain);
  }

  async function decrypt(
    sessionKey: string,
    senderIdentityKey: string,
    ciphertextText: string,
    headerText: string,
    options: DecryptOptions = {},
  ): Promise<string> {
    const header = parseRatchetHeader(headerText);
    let state = loadState(sessionKey);
    // A restored session gives way to any first message: its peer has moved on or never knew this device.
    const adopting =
      header.spk_id !== undefined &&
      state !== undefined &&
      (state.restored === true || (options.adoptIncomingInit === true && !state.recvChain));
    if (adopting) state = undefined;
    let accepted: AcceptedSession | undefined;
    if (!state) {
      if (!senderIdentityKey) throw new Error("no identity");
      if (options.acceptNewSender && !options.acceptNewSender(senderIdentityKey)) {
        throw new Error("sender key mismatch");
      }
      accepted = await acceptSession(header, senderIdentityKey);
      state = accepted.state;
    }
    const bound = header.v === 2;
    if (state.adV2 && !bound) throw new Error("ratchet downgrade rejected");
    const aad = bound ? headerAad(header.dh, header.pn, header.n) : undefined;
    const ciphertext = fromCanonicalBase64(ciphertextText);

    const skippedName = `${header.dh}:${header.n}`;
    const skippedKey = state.skipped[skippedName];
    if (skippedKey !== undefined) {
      const plaintext = openMessageBytes(fromCanonicalBase64(skippedKey), header.n, ciphertext, aad);
      if (bound) state.adV2 = true;
      delete state.skipped[skippedName];
      store.set(stateKey(sessionKey), JSON.stringify(state));
      return fromUtf8(plaintext);
    }

    if (state.dhRecv !== header.dh) {
      if (state.recvChain && state.dhRecv) skipUntil(state, header.pn);
      await dhRatchetStep(state, header.dh);
      // The step drew a fresh sending key pair: the chain it starts was never used by any device.
      delete state.restored;
    } else if (header.n < state.nRecv) {
      throw new Error("replayed message");
    }
    skipUntil(state, header.n);
    if (!state.recvChain) throw new Error("no recv chain");
    const [messageKey, next] = chainStep(fromCanonicalBase64(state.recvChain));
    const plaintext = openMessageBytes(messageKey, header.n, ciphertext, aad);

    if (bound) state.adV2 = true;
    state.recvChain = toBase64(next);
    state.nRecv = header.n + 1;
    store.set(stateKey(sessionKey), JSON.stringify(state));
    store.remove(initKey(sessionKey));
    if (accepted?.oneTimePrekeyId !== undefined) consumeOneTimePrekey(accepted.oneTimePrekeyId);
    return fromUtf8(plaintext);
  }

  // Re-read at commit time: another session may have consumed a different prekey meanwhile.
  function consumeOneTimePrekey(id: number): void {
    const current = keys.loadPrekeys();
    if (!current) return;
    const oneTime = current.oneTime.filter((prekey) => prekey.id !== id);
    if (oneTime.length !== current.oneTime.length) keys.savePrekeys({ ...current, oneTime });
  }

  return {
    initiateSession: (sessionKey, bundle) => exclusive(sessionKey, () => initiate(sessionKey, bundle)),
    acceptSession,
    ratchetEncrypt: (sessionKey, plaintext) => exclusive(sessionKey, () => encrypt(sessionKey, plaintext)),
    ratchetDecrypt: (sessionKey, senderIdentityKey, ciphertext, headerText, options) =>
      exclusive(sessionKey, () => decrypt(sessionKey, senderIdentityKey, ciphertext, headerText, options)),
    // A restored session does not count: senders set up a fresh one instead of reusing its chain.
    hasSession: (sessionKey) => {
      const state = loadState(sessionKey);
      return state !== undefined && state.restored !== true;
    },
  };
}
