import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, fromUtf8, toBase64, utf8 } from "../../bytes";
import { parseDeviceEnvelope } from "./deviceEnvelope";
import { type FakeClient, FakeWorld } from "./testing/fakeWorld";
import type { EnvelopeConversation, EnvelopeMessage } from "./types";

/** Small seeded generator so a failing case can be replayed. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (max: number) => Math.floor(next() * max);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)] as T;
  const bytes = (length: number) => Uint8Array.from({ length }, () => int(256));
  return { int, pick, bytes };
}

const snapshot = (client: FakeClient) => JSON.stringify([...client.device.store.map.entries()]);

const oddValues = [null, -1, 1.5, 1_000_000, 2 ** 53, "7", "", [], {}, true, "A".repeat(44), "AAAA"];

function mutate(ciphertext: string, random: ReturnType<typeof generator>): string {
  const kind = random.int(6);
  if (kind === 0) return `WSv2.${toBase64(random.bytes(random.int(400)))}`;
  if (kind === 1) {
    const at = 5 + random.int(ciphertext.length - 5);
    const swapped = random.pick([..."ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-"]);
    return ciphertext.slice(0, at) + swapped + ciphertext.slice(at + 1);
  }
  if (kind === 2) return ciphertext.slice(0, random.int(ciphertext.length));
  const envelope = JSON.parse(fromUtf8(fromCanonicalBase64(ciphertext.slice(5))));
  const entry = envelope.t.b1;
  if (kind === 3)
    entry.h[random.pick(["dh", "n", "pn", "v", "spk_id", "opk_id", "pq_ct"])] = random.pick(oddValues);
  if (kind === 4) envelope[random.pick(["v", "f", "k", "t"])] = random.pick(oddValues);
  if (kind === 5) entry.c = toBase64(random.bytes(random.int(64)));
  return `WSv2.${toBase64(utf8(JSON.stringify(envelope)))}`;
}

describe("fuzzing the per-device envelope", () => {
  it("parseDeviceEnvelope never throws on random input", () => {
    const random = generator(7);
    for (let i = 0; i < 2000; i++) {
      const text = random.int(2)
        ? `WSv2.${toBase64(random.bytes(random.int(300)))}`
        : fromUtf8(random.bytes(random.int(300)));
      expect(() => parseDeviceEnvelope(text)).not.toThrow();
    }
  });

  it("openMessage never throws and a failed opening changes no session", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const fromAlice = world.secretChat("chat", "bob");
    const fromBob = world.secretChat("chat", "alice");
    const random = generator(11);
    let valid: EnvelopeMessage | undefined;
    let validText = "";
    let opened = 0;
    for (let i = 0; i < 300; i++) {
      if (!valid) {
        validText = `metin ${i}`;
        valid = await world.send(a1, fromAlice, validText);
      }
      const forged = world.message(a1, "chat", { ciphertext: mutate(valid.ciphertext as string, random) });
      const before = snapshot(b1);
      const result = await b1.envelopes.openMessage(forged, b1.session, fromBob as EnvelopeConversation);
      expect(typeof result.body).toBe("string");
      if (result.body.startsWith("metin ")) {
        // Some mutations leave the authenticated parts intact; that message is then used up.
        expect(result.body).toBe(validText);
        valid = undefined;
        opened += 1;
      } else {
        expect(snapshot(b1)).toBe(before);
      }
    }
    expect(opened).toBeLessThan(300);
    const last = await world.send(a1, fromAlice, "sonunda");
    expect((await b1.envelopes.openMessage(last, b1.session, fromBob)).body).toBe("sonunda");
  });

  it("ratchetDecrypt refuses random headers and ciphertexts without touching the session", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const first = await world.send(a1, world.secretChat("chat", "bob"), "kur");
    await b1.envelopes.openMessage(first, b1.session, world.secretChat("chat", "alice"));
    const random = generator(23);
    const key = a1.device.identity.publicKey;
    for (let i = 0; i < 300; i++) {
      const header = JSON.stringify({
        dh: random.int(3) ? toBase64(random.bytes(32)) : random.pick(oddValues),
        n: random.int(4) ? random.int(400) : random.pick(oddValues),
        pn: random.int(4) ? random.int(400) : random.pick(oddValues),
        ...(random.int(2) ? { v: 2 } : {}),
      });
      const ciphertext = random.int(5) ? toBase64(random.bytes(random.int(80))) : "not base64";
      const before = snapshot(b1);
      await expect(b1.device.ratchet.ratchetDecrypt("dev:a1", key, ciphertext, header)).rejects.toThrow();
      expect(snapshot(b1)).toBe(before);
    }
  });
});
