import { vaultGet, vaultRemove, vaultSet } from "../../vault/vault";
import {
  ensureIdentity,
  hasCapability,
  loadPrekeys,
  savePrekeys,
  validPqPrekey,
  verifySignedPrekey,
} from "../identity/identity";
import { createRatchet } from "./ratchet";
import { platformBackend } from "./x25519";

export type { DecryptOptions, Ratchet } from "./ratchet";
export type { PrekeyBundle, RatchetHeader, RatchetState, SessionInit } from "./types";

/** Pairwise sessions of this page, kept in the encrypted local store. */
const pairwise = createRatchet({
  store: { get: vaultGet, set: vaultSet, remove: vaultRemove },
  keys: { ensureIdentity, loadPrekeys, savePrekeys },
  bundles: { verifySignedPrekey, validPqPrekey, hasCapability },
  x25519: platformBackend,
});

export const { initiateSession, acceptSession, ratchetEncrypt, ratchetDecrypt, hasSession } = pairwise;
