// Workloads of the client's ratchet, bundled by the web build and run in Node, Chromium and the desktop
// web view. Every side keeps its state as JSON texts in memory, as the encrypted local store does.
import { createBundleChecks } from "../../web/src/crypto/identity/bundleChecks";
import { nativeEd25519Backend, nobleEd25519Backend } from "../../web/src/crypto/identity/ed25519";
import { createRatchet } from "../../web/src/crypto/ratchet/ratchet";
import { createFakeDevice } from "../../web/src/crypto/ratchet/testing/fakeDevice";
import { nativeBackend, nobleBackend, type X25519 } from "../../web/src/crypto/ratchet/x25519";

export interface Rates {
  backend: string;
  setupMs: number;
  oneWayPerSecond: number;
  pingPongPerSecond: number;
}

async function pair(x25519: X25519, native: boolean) {
  const a = createFakeDevice({ x25519, oneTimeCount: 1 });
  const b = createFakeDevice({ x25519, oneTimeCount: 1 });
  // Bundle checks as the client makes them, on the same kind of primitives as the agreement.
  const bundles = createBundleChecks(native ? nativeEd25519Backend(crypto.subtle) : nobleEd25519Backend);
  const alice = createRatchet({ ...a.deps, bundles });
  const bob = createRatchet({ ...b.deps, bundles });
  return { a, b, alice, bob };
}

export async function measure(which: "native" | "noble", sessions = 50, messages = 1000): Promise<Rates> {
  const native = which === "native";
  const x25519 = native ? nativeBackend(crypto.subtle) : nobleBackend;
  const keyPairs = await Promise.all(Array.from({ length: sessions }, () => pair(x25519, native)));

  // Set-up: verify the bundle, agree (with ML-KEM-768), send message 0, and the responder opens it.
  const bundles = keyPairs.map(({ b }) => b.bundle());
  let start = performance.now();
  for (const [i, { a, alice, bob }] of keyPairs.entries()) {
    await alice.initiateSession("dev:b", bundles[i] as (typeof bundles)[number]);
    const first = await alice.ratchetEncrypt("dev:b", "hello");
    await bob.ratchetDecrypt("dev:a", a.identity.publicKey, first.ciphertext, JSON.stringify(first.header));
  }
  const setupMs = (performance.now() - start) / sessions;

  const { a, b, alice, bob } = keyPairs[0] as Awaited<ReturnType<typeof pair>>;
  const text = "x".repeat(100);
  const answer = await bob.ratchetEncrypt("dev:a", text);
  await alice.ratchetDecrypt("dev:b", b.identity.publicKey, answer.ciphertext, JSON.stringify(answer.header));
  start = performance.now();
  for (let i = 0; i < messages; i++) {
    const sealed = await alice.ratchetEncrypt("dev:b", text);
    await bob.ratchetDecrypt("dev:a", a.identity.publicKey, sealed.ciphertext, JSON.stringify(sealed.header));
  }
  const oneWayPerSecond = messages / ((performance.now() - start) / 1000);

  start = performance.now();
  for (let i = 0; i < messages; i++) {
    const [from, to, fromKey, toKey, sender] =
      i % 2 === 0 ? [alice, bob, "dev:b", "dev:a", a] : [bob, alice, "dev:a", "dev:b", b];
    const sealed = await from.ratchetEncrypt(fromKey, text);
    await to.ratchetDecrypt(
      toKey,
      sender.identity.publicKey,
      sealed.ciphertext,
      JSON.stringify(sealed.header),
    );
  }
  const pingPongPerSecond = messages / ((performance.now() - start) / 1000);
  return { backend: which, setupMs, oneWayPerSecond, pingPongPerSecond };
}
