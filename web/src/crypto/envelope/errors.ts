export class NotForThisDeviceError extends Error {
  override readonly name = "NotForThisDeviceError";
  constructor() {
    super("envelope has no entry for this device");
  }
}

/** Raised by the static seals of older secret chats when the sender's key is not one of theirs. */
export class SenderMismatchError extends Error {
  override readonly name = "SenderMismatchError";
  constructor() {
    super("sender key mismatch");
  }
}
