import { describe, expect, it } from "vitest";
import { offThreadSealer } from "./offThreadSealer";
import { openSealed, sealForStorage } from "./sealedValue";

type Behaviour = "answers" | "throws on start" | "reports an error" | "stays silent";

/** A stand-in worker that seals like the real one or misbehaves as told. */
function fakeWorker(behaviour: Behaviour, started: { count: number }): () => Worker {
  return () => {
    started.count++;
    if (behaviour === "throws on start") throw new Error("blocked by policy");
    const worker = {
      onmessage: null as ((event: MessageEvent) => void) | null,
      onerror: null as (() => void) | null,
      terminate() {},
      postMessage(message: { id: number; key: CryptoKey; plaintext: Uint8Array }) {
        if (behaviour === "reports an error") setTimeout(() => worker.onerror?.(), 0);
        if (behaviour !== "answers") return;
        sealForStorage(crypto, message.key, message.plaintext).then((sealed) =>
          worker.onmessage?.({ data: { id: message.id, sealed } } as MessageEvent),
        );
      },
    };
    return worker as unknown as Worker;
  };
}

describe("sealing off the main thread", () => {
  it.each<Behaviour>(["answers", "throws on start", "reports an error", "stays silent"])(
    "gives an openable value when the worker %s, and gives up on a broken worker for good",
    async (behaviour) => {
      const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
        "encrypt",
        "decrypt",
      ]);
      const started = { count: 0 };
      const seal = offThreadSealer(fakeWorker(behaviour, started), 20);
      for (const text of ["first", "second"]) {
        const sealed = await seal(crypto, key, new TextEncoder().encode(text));
        expect(new TextDecoder().decode(await openSealed(crypto, key, sealed))).toBe(text);
      }
      expect(started.count).toBe(1);
    },
  );
});
