/** Records of pairwise sessions and the key material they read. Byte values are base64 texts. */

export interface RatchetState {
  rootKey: string;
  sendChain: string | null;
  recvChain: string | null;
  dhSendPub: string;
  dhSendPriv: string;
  /** The other side's ratchet key exactly as its text arrived. */
  dhRecv: string | null;
  nSend: number;
  nRecv: number;
  pn: number;
  /** "<ratchet key>:<n>" → message key, in insertion order. */
  skipped: Record<string, string>;
  established: true;
  adV2: boolean;
  /** Restored from a backup: opens what arrives, never sends on its chain (another device may have). */
  restored?: true;
}

/** Written by the initiator; travels on its message 0 until the other side answers. */
export interface SessionInit {
  spk_id: number;
  opk_id?: number;
  pq_id?: number;
  pq_ct?: string;
}

export interface RatchetHeader {
  dh: string;
  n: number;
  pn: number;
  v?: 1 | 2;
  spk_id?: unknown;
  opk_id?: unknown;
  pq_id?: unknown;
  pq_ct?: unknown;
}

export interface KeyPairRecord {
  publicKey: string;
  privateKey: string;
}

export interface PrekeyPair extends KeyPairRecord {
  id: number;
}

export interface PrekeyStore {
  signed: PrekeyPair;
  oneTime: PrekeyPair[];
  nextId: number;
  pq?: { id: number; publicKey: string; secretKey: string };
}

export interface SignedKey {
  key_id: number;
  public_key: string;
  signature?: string;
}

/** A fetched prekey bundle or a device key record (which adds `device_id`). */
export interface PrekeyBundle {
  identity_pubkey: string;
  signing_pubkey?: string;
  signed_prekey: SignedKey;
  one_time_prekey?: { key_id: number; public_key?: string } | null;
  pq_prekey?: SignedKey | null;
  caps?: unknown;
  device_id?: string;
}
