// Encrypts large snapshots off the main thread: the platform's AES-GCM runs where it is called.
import { sealForStorage } from "./sealedValue";

interface SealRequest {
  id: number;
  key: CryptoKey;
  plaintext: Uint8Array;
}

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<SealRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id, key, plaintext } = event.data;
  // A Blob crosses back by reference; a small byte array is moved.
  sealForStorage(crypto, key, plaintext).then(
    (sealed) => scope.postMessage({ id, sealed }, sealed instanceof Uint8Array ? [sealed.buffer] : []),
    (error: unknown) => scope.postMessage({ id, error: String(error) }, []),
  );
};
