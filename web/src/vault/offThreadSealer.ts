import { sealForStorage } from "./sealedValue";

/** Encrypts a snapshot into the value the database stores. */
export type Sealer = (cryptoApi: Crypto, key: CryptoKey, plaintext: Uint8Array) => Promise<Uint8Array | Blob>;

interface SealReply {
  id: number;
  sealed?: Uint8Array | Blob;
  error?: string;
}

/** A worker that has not answered by then is given up, so a write never hangs. */
const WORKER_ANSWER_MS = 15_000;

/**
 * Seals in a worker so that encrypting a snapshot of many megabytes never blocks the page (the
 * platform's AES-GCM runs on the calling thread); falls back to the page's own thread for good once a
 * worker is missing, fails or stays silent.
 */
export function offThreadSealer(createWorker: () => Worker, answerMs = WORKER_ANSWER_MS): Sealer {
  let worker: Worker | undefined;
  let broken = false;
  let nextId = 0;
  const pending = new Map<number, { resolve(sealed: Uint8Array | Blob): void; reject(error: Error): void }>();

  const giveUp = () => {
    broken = true;
    worker?.terminate();
    for (const waiting of pending.values()) waiting.reject(new Error("seal worker failed"));
    pending.clear();
  };

  const running = (): Worker | undefined => {
    if (broken) return undefined;
    if (worker) return worker;
    try {
      worker = createWorker();
    } catch {
      broken = true;
      return undefined;
    }
    worker.onmessage = (event: MessageEvent<SealReply>) => {
      const waiting = pending.get(event.data.id);
      pending.delete(event.data.id);
      const { sealed } = event.data;
      if (sealed) waiting?.resolve(sealed);
      else waiting?.reject(new Error(event.data.error ?? "seal failed"));
    };
    worker.onerror = giveUp;
    return worker;
  };

  const inWorker = (target: Worker, key: CryptoKey, plaintext: Uint8Array) =>
    new Promise<Uint8Array | Blob>((resolve, reject) => {
      const id = nextId++;
      const timer = setTimeout(giveUp, answerMs);
      const settle = () => clearTimeout(timer);
      pending.set(id, {
        resolve: (sealed) => {
          settle();
          resolve(sealed);
        },
        reject: (error) => {
          settle();
          reject(error);
        },
      });
      // Copied, not transferred: the page can still seal it itself should the worker fail.
      target.postMessage({ id, key, plaintext });
    });

  return async (cryptoApi, key, plaintext) => {
    const target = running();
    if (target) {
      try {
        return await inWorker(target, key, plaintext);
      } catch {
        // sealed below on the page's thread
      }
    }
    return sealForStorage(cryptoApi, key, plaintext);
  };
}

/** The page's sealer: a module worker beside this file where the platform has workers. */
export function pageSealer(): Sealer {
  if (typeof Worker === "undefined") return sealForStorage;
  return offThreadSealer(() => new Worker(new URL("./sealWorker.ts", import.meta.url), { type: "module" }));
}
