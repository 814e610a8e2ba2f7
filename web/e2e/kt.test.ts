import { afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { fromCanonicalBase64, toBase64 } from "../src/bytes";
import { checkBinding } from "../src/lib/kt/checkBinding";
import { type KtLogAccess, ktLogAccessOver } from "../src/lib/kt/logAccess";
import { leafHash, leafInput, verifyConsistency, verifyInclusion } from "../src/lib/kt/merkle";

// The client's verifier against the local service's own tree code: no browser needed.
const service = () => inject("serviceUrl");
let me: { token: string; userId: string; deviceId: string };

async function post(path: string, body: unknown) {
  const reply = await fetch(new URL(path, service()), { method: "POST", body: JSON.stringify(body) });
  if (!reply.ok) throw new Error(`${path}: ${reply.status}`);
  return reply.status === 204 ? undefined : reply.json();
}

async function get<T>(path: string): Promise<T> {
  const reply = await fetch(new URL(path, service()), { headers: { Authorization: `Bearer ${me.token}` } });
  if (!reply.ok) throw new Error(`${path}: ${reply.status}`);
  return (await reply.json()) as T;
}

const logAccess = (): KtLogAccess => ktLogAccessOver((path) => get(path));
const setView = (view: object) => post("/v1/test/kt/view", view);
const flip = (hash: Uint8Array, bit: number) => {
  const copy = hash.slice();
  copy[bit >> 3] = (copy[bit >> 3] as number) ^ (1 << (bit & 7));
  return copy;
};

beforeAll(async () => {
  const session = await post("/v1/test/session", { username: `kt${Date.now()}` });
  me = { token: session.access_token, userId: session.user.id, deviceId: session.device.id };
  const { head } = await get<{ head: { size: number } }>("/v1/kt/head");
  for (let i = head.size; i < 64; i++) {
    await post("/v1/test/kt/entry", {
      user_id: `filler-${i}`,
      device_id: "d",
      identity: toBase64(new Uint8Array([i])),
    });
  }
});

afterEach(() => setView({ mode: "honest" }));

interface TreeDump {
  entries: { user_id: string; device_id: string; identity: string; signing: string; index: number }[];
  roots: string[];
  inclusion: string[][];
  consistency: string[][];
}

describe("proofs of the local service's log", () => {
  it("verify for every leaf and every pair of sizes up to 64, and not backwards or with a flipped bit", async () => {
    for (let size = 1; size <= 64; size++) {
      const tree = await get<TreeDump>(`/v1/test/kt/tree?size=${size}`);
      const roots = tree.roots.map(fromCanonicalBase64);
      const root = roots[size - 1] as Uint8Array;
      tree.entries.forEach((entry, index) => {
        const leaf = leafHash(leafInput(entry.user_id, entry.device_id, entry.identity, entry.signing));
        const path = (tree.inclusion[index] as string[]).map(fromCanonicalBase64);
        expect(verifyInclusion(leaf, index, size, path, root), `leaf ${index} of ${size}`).toBe(true);
        expect(verifyInclusion(flip(leaf, index), index, size, path, root)).toBe(false);
        path.forEach((_, at) => {
          const bent = path.map((hash, i) => (i === at ? flip(hash, (index * 7 + at) % 256) : hash));
          expect(verifyInclusion(leaf, index, size, bent, root)).toBe(false);
        });
      });
      tree.consistency.forEach((proofText, i) => {
        const from = i + 1;
        const proof = proofText.map(fromCanonicalBase64);
        const fromRoot = roots[i] as Uint8Array;
        expect(verifyConsistency(from, size, fromRoot, root, proof), `${from} to ${size}`).toBe(true);
        if (from < size) expect(verifyConsistency(size, from, root, fromRoot, proof)).toBe(false);
        proof.forEach((_, at) => {
          const bent = proof.map((hash, j) => (j === at ? flip(hash, (from * 5 + at) % 256) : hash));
          expect(verifyConsistency(from, size, fromRoot, root, bent)).toBe(false);
        });
      });
    }
  });
});

describe("checking a device against the local service's log", () => {
  const publish = (identity: string) =>
    post("/v1/test/kt/entry", { user_id: me.userId, device_id: me.deviceId, identity, signing: "c2ln" });
  const check = (identity: string, storage: ReturnType<typeof memoryStorage>) =>
    checkBinding(me.userId, logAccess(), me.userId, me.deviceId, identity, "c2ln", undefined, storage);

  it("follows an honest log, then catches a fork at the same size, a fork that grew and a truncation", async () => {
    const storage = memoryStorage();
    await publish("a2V5MQ==");
    expect(await check("a2V5MQ==", storage)).toEqual({ ok: true });
    await publish("a2V5Mg==");
    expect(await check("a2V5Mg==", storage)).toEqual({ ok: true });

    await setView({ mode: "fork", at: 3 });
    expect(await check("a2V5Mg==", storage)).toEqual({ ok: false, reason: "log changed without growing" });
    await publish("a2V5Mw==");
    expect(await check("a2V5Mw==", storage)).toEqual({ ok: false, reason: "the log was rewritten" });

    await setView({ mode: "honest" });
    expect(await check("a2V5Mw==", storage)).toEqual({ ok: true });
    const { head } = await get<{ head: { size: number } }>("/v1/kt/head");
    await setView({ mode: "truncate", size: head.size - 1 });
    const result = await check("a2V5Mg==", storage);
    expect(result).toEqual({ ok: false, reason: "the log shrank" });
  });
});

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}
