import { ed25519 } from "@noble/curves/ed25519.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { ApiError } from "../../../api/errors";
import { toBase64 } from "../../../bytes";
import type { KtLogAccess } from "../logAccess";
import { leafHash, leafInput, nodeHash } from "../merkle";
import { type Cosignature, cosignMessage, headMessage, type TreeHead } from "../treeHead";

export interface FakeEntry {
  user_id: string;
  device_id: string;
  identity: string;
  signing: string;
}

const leafOf = (entry: FakeEntry) =>
  leafHash(leafInput(entry.user_id, entry.device_id, entry.identity, entry.signing));

function split(n: number): number {
  let k = 1;
  while (k * 2 < n) k *= 2;
  return k;
}

// A test prover from the recursive definitions, so the verifier meets proofs it did not make itself.
function root(leaves: Uint8Array[]): Uint8Array {
  if (leaves.length === 0) return sha256(new Uint8Array());
  if (leaves.length === 1) return leaves[0] as Uint8Array;
  const k = split(leaves.length);
  return nodeHash(root(leaves.slice(0, k)), root(leaves.slice(k)));
}

function path(index: number, leaves: Uint8Array[]): Uint8Array[] {
  if (leaves.length <= 1) return [];
  const k = split(leaves.length);
  return index < k
    ? [...path(index, leaves.slice(0, k)), root(leaves.slice(k))]
    : [...path(index - k, leaves.slice(k)), root(leaves.slice(0, k))];
}

function subproof(m: number, leaves: Uint8Array[], complete: boolean): Uint8Array[] {
  if (m === leaves.length) return complete ? [] : [root(leaves)];
  const k = split(leaves.length);
  return m <= k
    ? [...subproof(m, leaves.slice(0, k), complete), root(leaves.slice(k))]
    : [...subproof(m - k, leaves.slice(k), false), root(leaves.slice(0, k))];
}

export function newKeyPair() {
  const secret = ed25519.utils.randomSecretKey();
  return { secret, publicKey: ed25519.getPublicKey(secret) };
}

/**
 * A log in memory that tests can make misbehave: proofs and consistency answers may come from different
 * histories, the served size may shrink, and the log may be unreachable.
 */
export class FakeKtLog {
  readonly key = newKeyPair();
  /** Signs heads; the log's own key unless a test swaps it. */
  signingSecret = this.key.secret;
  entries: FakeEntry[] = [];
  /** History the inclusion proofs and their heads come from; the honest entries when unset. */
  proofHistory: FakeEntry[] | undefined;
  /** History the consistency answers come from; the honest entries when unset. */
  consistencyHistory: FakeEntry[] | undefined;
  /** Serve only this many leaves. */
  servedSize: number | undefined;
  /** Answer consistency requests with the newest head, whatever size was asked for. */
  ignoreRequestedSize = false;
  cosigs: Cosignature[] = [];
  /** How the log fails every call, when a test makes it: no reply at all, or an error reply. */
  unreachable: false | true | ApiError = false;
  publicKeyText: string | undefined;
  readonly requests: string[] = [];

  append(entry: Partial<FakeEntry> & { user_id: string; device_id: string }): number {
    this.entries.push({ identity: "aWRlbnRpdHk=", signing: "", ...entry });
    return this.entries.length - 1;
  }

  sizeOf(history: FakeEntry[]): number {
    return Math.min(this.servedSize ?? history.length, history.length);
  }

  rootAt(size: number, history = this.entries): Uint8Array {
    return root(history.slice(0, size).map(leafOf));
  }

  signedHead(size: number, history = this.entries, secret = this.signingSecret): TreeHead {
    const head = {
      size,
      root: toBase64(this.rootAt(size, history)),
      time: 1_700_000_000_000 + size,
      sig: "",
    };
    return { ...head, sig: toBase64(ed25519.sign(headMessage(head), secret)) };
  }

  cosignBy(witness: ReturnType<typeof newKeyPair>, size: number, history = this.entries): Cosignature {
    const rootHash = this.rootAt(size, history);
    const message = cosignMessage(this.key.publicKey, size, rootHash);
    return {
      witness: toBase64(witness.publicKey),
      size,
      root: toBase64(rootHash),
      sig: toBase64(ed25519.sign(message, witness.secret)),
    };
  }

  access(): KtLogAccess {
    const reach = (name: string) => {
      this.requests.push(name);
      if (this.unreachable instanceof ApiError) return Promise.reject(this.unreachable);
      if (this.unreachable) return Promise.reject(new ApiError("Sunucuya ulaşılamıyor.", 0, "network_error"));
      return Promise.resolve();
    };
    return {
      head: async () => {
        await reach("head");
        return {
          public_key: this.publicKeyText ?? toBase64(this.key.publicKey),
          head: this.signedHead(this.sizeOf(this.entries)),
          cosigs: this.cosigs,
        };
      },
      proof: async (userId, deviceId) => {
        await reach("proof");
        const history = this.proofHistory ?? this.entries;
        const size = this.sizeOf(history);
        let index = -1;
        history.slice(0, size).forEach((entry, i) => {
          if (entry.user_id === userId && entry.device_id === deviceId) index = i;
        });
        if (index < 0) throw new ApiError("Bu cihaz için günlük kaydı yok", 404, "not_found");
        return {
          entry: { ...history[index], index },
          head: this.signedHead(size, history),
          proof: path(index, history.slice(0, size).map(leafOf)).map(toBase64),
        };
      },
      consistency: async (from, to) => {
        await reach(`consistency ${from}${to === undefined ? "" : `..${to}`}`);
        const history = this.consistencyHistory ?? this.entries;
        const newest = this.sizeOf(history);
        const size = to === undefined || this.ignoreRequestedSize ? newest : to;
        if (from < 1 || from > size || size > newest) throw new Error("bad size");
        return {
          head: this.signedHead(size, history),
          proof: subproof(from, history.slice(0, size).map(leafOf), true).map(toBase64),
        };
      },
      mine: async () => {
        await reach("mine");
        return { entries: this.entries.map((entry, index) => ({ ...entry, index })) };
      },
    };
  }
}

/** A Map-backed stand-in for local storage. */
export function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}
