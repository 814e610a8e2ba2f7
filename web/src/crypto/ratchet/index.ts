export { createRatchet, type DecryptOptions, type Ratchet } from "./ratchet";
export type { PrekeyBundle, RatchetHeader, RatchetState, SessionInit } from "./types";
export { platformBackend } from "./x25519";
