import { ed25519, x25519 } from "@noble/curves/ed25519.js";
import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, toBase64 } from "../../bytes";
import { IDENTITY_KEY, PREKEYS_KEY, SIGNING_KEY } from "../../vault/vaultedKeys";
import type { PrekeyBundle, PrekeyPair, PrekeyStore } from "../ratchet/types";
import { platformBackend } from "../ratchet/x25519";
import { createBundleChecks, hasCapability } from "./bundleChecks";
import { nativeEd25519Backend, nobleEd25519Backend, platformEd25519Backend } from "./ed25519";
import { type KeyServiceCalls, publishAfterSignIn, runPrekeyMaintenance } from "./keyPublishing";
import {
  createLocalKeys,
  IdentityUnavailableError,
  type OwnPrekeyBundle,
  type VaultAvailability,
} from "./localKeys";

const BASE_POINT = new Uint8Array(32);
BASE_POINT[0] = 9;

function memoryDevice(status: VaultAvailability = "open") {
  const items = new Map<string, string>();
  let availability = status;
  const keys = createLocalKeys({
    store: {
      get: (key) => items.get(key),
      set: (key, text) => items.set(key, text),
      remove: (key) => items.delete(key),
      removePrefix: (prefix) => {
        for (const key of [...items.keys()]) if (key.startsWith(prefix)) items.delete(key);
      },
    },
    storeReady: async () => availability,
    startOver: () => {
      if (availability === "set-aside") availability = "open";
    },
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    x25519PublicKey: (privateKey) => platformBackend.shared(privateKey, BASE_POINT),
    ed25519: platformEd25519Backend,
  });
  return { items, keys };
}

const checks = createBundleChecks(platformEd25519Backend);

function storedPrekeys(items: Map<string, string>): PrekeyStore {
  return JSON.parse(items.get(PREKEYS_KEY) ?? "null") as PrekeyStore;
}

/** A fetched bundle as another device sees it, with one byte of one field flipped when asked. */
function fetched(bundle: OwnPrekeyBundle): PrekeyBundle {
  return structuredClone({ ...bundle, one_time_prekey: bundle.one_time_prekeys[0] });
}

function flipByte(base64: string, index = 5): string {
  const bytes = fromCanonicalBase64(base64);
  bytes[index] = (bytes[index] as number) ^ 1;
  return toBase64(bytes);
}

describe("key material", () => {
  it("creates identity and signing pairs in the stored formats and keeps them", async () => {
    const { items, keys } = memoryDevice();
    const identity = await keys.ensureIdentity();
    const signing = await keys.ensureSigningKey();
    expect(toBase64(x25519.getPublicKey(fromCanonicalBase64(identity.privateKey)))).toBe(identity.publicKey);
    expect(toBase64(ed25519.getPublicKey(fromCanonicalBase64(signing.privateKey)))).toBe(signing.publicKey);
    expect(JSON.parse(items.get(IDENTITY_KEY) ?? "")).toEqual(identity);
    expect(await keys.ensureIdentity()).toEqual(identity);
  });

  it("builds the full bundle with fields in order, ids from 100, and signatures over the right bytes", async () => {
    const { keys } = memoryDevice();
    const bundle = await keys.buildPrekeyBundle();
    expect(Object.keys(bundle)).toEqual([
      "pq_prekey",
      "identity_pubkey",
      "signing_pubkey",
      "signed_prekey",
      "one_time_prekeys",
    ]);
    expect(bundle.one_time_prekeys.map((k) => k.key_id)).toEqual(
      Array.from({ length: 100 }, (_, i) => 100 + i),
    );
    expect(bundle.signed_prekey.key_id).toBe(1);
    expect(bundle.pq_prekey.key_id).toBe(1);
    expect(fromCanonicalBase64(bundle.pq_prekey.public_key)).toHaveLength(1184);
    const signing = fromCanonicalBase64(bundle.signing_pubkey);
    const label = new TextEncoder().encode("zelk-pq-prekey-v1");
    const pqMessage = new Uint8Array([...label, ...fromCanonicalBase64(bundle.pq_prekey.public_key)]);
    expect(ed25519.verify(fromCanonicalBase64(bundle.pq_prekey.signature), pqMessage, signing)).toBe(true);
    expect(
      ed25519.verify(
        fromCanonicalBase64(bundle.signed_prekey.signature),
        fromCanonicalBase64(bundle.signed_prekey.public_key),
        signing,
      ),
    ).toBe(true);
    // Deterministic signatures: a second build signs the same way.
    expect((await keys.buildPrekeyBundle()).signed_prekey).toEqual(bundle.signed_prekey);
  });

  it("lists a pool larger than the count without adding keys", async () => {
    const { items, keys } = memoryDevice();
    await keys.buildPrekeyBundle(150);
    const bundle = await keys.buildPrekeyBundle(100);
    expect(bundle.one_time_prekeys).toHaveLength(150);
    expect(storedPrekeys(items).nextId).toBe(250);
  });

  it("tops up with new keys only, keeping the newest 300", async () => {
    const { items, keys } = memoryDevice();
    await keys.buildPrekeyBundle(280);
    const topUp = await keys.topUpPrekeys(60);
    expect(topUp.one_time_prekeys.map((k) => k.key_id)).toEqual(
      Array.from({ length: 60 }, (_, i) => 380 + i),
    );
    const store = storedPrekeys(items);
    expect(store.oneTime).toHaveLength(300);
    expect(store.oneTime[0]?.id).toBe(140);
    expect(store.nextId).toBe(440);
  });

  it("tops up without a store by building a full pool of 100 (ids 100 to 199)", async () => {
    const { keys } = memoryDevice();
    const bundle = await keys.topUpPrekeys(60);
    expect(bundle.one_time_prekeys.map((k) => k.key_id)).toEqual(
      Array.from({ length: 100 }, (_, i) => 100 + i),
    );
  });

  it("never reuses an id when builds and top-ups overlap", async () => {
    const { items, keys } = memoryDevice();
    await Promise.all([keys.buildPrekeyBundle(), keys.topUpPrekeys(60), keys.buildPrekeyBundle(120)]);
    const ids = storedPrekeys(items).oneTime.map((pair: PrekeyPair) => pair.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(storedPrekeys(items).nextId).toBe(Math.max(...ids) + 1);
  });

  it("rebuilds a prekey store that does not parse", async () => {
    const { items, keys } = memoryDevice();
    items.set(PREKEYS_KEY, "{broken");
    expect(keys.loadPrekeys()).toBeUndefined();
    expect((await keys.buildPrekeyBundle()).one_time_prekeys[0]?.key_id).toBe(100);
  });

  it("wipes identity, signing, prekeys and every ratchet record, nothing else", async () => {
    const { items, keys } = memoryDevice();
    await keys.buildPrekeyBundle();
    items.set("brontavel.ratchet.peer.dev", "session");
    items.set("brontavel.ratchet.sk.group", "sender key");
    items.set("zelk.history.v1.o|c", "history");
    keys.wipeKeyMaterial();
    expect([...items.keys()]).toEqual(["zelk.history.v1.o|c"]);
  });
});

describe("an identity that cannot be read", () => {
  it.each([
    ["does not parse", "{not json"],
    ["lacks its private key", JSON.stringify({ publicKey: toBase64(new Uint8Array(32)) })],
    ["has a short key", JSON.stringify({ publicKey: "AAAA", privateKey: "AAAA" })],
  ])("is never replaced silently when it %s", async (_name, stored) => {
    const { items, keys } = memoryDevice();
    items.set(IDENTITY_KEY, stored);
    await expect(keys.ensureIdentity()).rejects.toMatchObject({ reason: "unreadable" });
    await expect(keys.buildPrekeyBundle()).rejects.toBeInstanceOf(IdentityUnavailableError);
    expect(items.get(IDENTITY_KEY)).toBe(stored);
    expect(items.has(PREKEYS_KEY)).toBe(false);
  });

  it("treats an unreadable signing key the same way", async () => {
    const { items, keys } = memoryDevice();
    items.set(SIGNING_KEY, "garbage");
    await expect(keys.buildPrekeyBundle()).rejects.toMatchObject({ reason: "unreadable" });
    expect(items.get(SIGNING_KEY)).toBe("garbage");
  });

  it("is replaced only on the user's explicit choice", async () => {
    const { items, keys } = memoryDevice();
    items.set(IDENTITY_KEY, "garbage");
    items.set("brontavel.ratchet.old", "old session");
    const fresh = await keys.resetIdentity();
    expect(JSON.parse(items.get(IDENTITY_KEY) ?? "")).toEqual(fresh);
    expect(items.has("brontavel.ratchet.old")).toBe(false);
  });

  it("after the store set earlier keys aside, publishes nothing until the user starts over", async () => {
    const { items, keys } = memoryDevice("set-aside");
    const calls = recordingCalls();
    const outcome = await publishAfterSignIn(keys, calls);
    expect(outcome.problem?.reason).toBe("unreadable");
    expect(calls.log.map(([name]) => name)).toEqual(["me"]);
    await expect(keys.buildPrekeyBundle()).rejects.toMatchObject({ reason: "unreadable" });
    expect(items.size).toBe(0);

    const fresh = await keys.resetIdentity();
    expect(JSON.parse(items.get(IDENTITY_KEY) ?? "")).toEqual(fresh);
    expect((await publishAfterSignIn(keys, recordingCalls())).problem).toBeUndefined();
  });

  it("in a locked store publishes nothing and reports why", async () => {
    const { keys } = memoryDevice("locked");
    const calls = recordingCalls();
    const outcome = await publishAfterSignIn(keys, calls);
    expect(outcome.problem?.reason).toBe("locked");
    expect(outcome.problem?.message).toMatch(/yayımlanmadı/);
    expect(calls.log.map(([name]) => name)).toEqual(["me"]);
  });
});

describe("checking other devices' bundles", () => {
  const bundlePromise = memoryDevice().keys.buildPrekeyBundle();

  it("accepts an untouched bundle", async () => {
    const bundle = fetched(await bundlePromise);
    expect(await checks.verifySignedPrekey(bundle)).toBe(true);
    expect(await checks.validPqPrekey(bundle)).toEqual(bundle.pq_prekey);
  });

  it.each([
    [
      "the signed prekey",
      (b: PrekeyBundle) => (b.signed_prekey.public_key = flipByte(b.signed_prekey.public_key)),
      "spk",
    ],
    [
      "the signed prekey's signature",
      (b: PrekeyBundle) => (b.signed_prekey.signature = flipByte(b.signed_prekey.signature ?? "")),
      "spk",
    ],
    ["the signing key", (b: PrekeyBundle) => (b.signing_pubkey = flipByte(b.signing_pubkey ?? "")), "both"],
    [
      "the PQ key",
      (b: PrekeyBundle) => (b.pq_prekey!.public_key = flipByte(b.pq_prekey!.public_key, 600)),
      "pq",
    ],
    [
      "the PQ signature",
      (b: PrekeyBundle) => (b.pq_prekey!.signature = flipByte(b.pq_prekey!.signature ?? "")),
      "pq",
    ],
  ])("refuses a flipped byte in %s", async (_name, tamper, refused) => {
    const bundle = fetched(await bundlePromise);
    tamper(bundle);
    expect(await checks.verifySignedPrekey(bundle)).toBe(refused === "pq");
    expect((await checks.validPqPrekey(bundle)) === undefined).toBe(refused !== "spk");
  });

  it.each([1183, 1185])("refuses a PQ key of %i bytes even when signed", async (length) => {
    const seed = crypto.getRandomValues(new Uint8Array(32));
    const key = crypto.getRandomValues(new Uint8Array(length));
    const label = new TextEncoder().encode("zelk-pq-prekey-v1");
    const bundle = fetched(await bundlePromise);
    bundle.signing_pubkey = toBase64(ed25519.getPublicKey(seed));
    bundle.pq_prekey = {
      key_id: 1,
      public_key: toBase64(key),
      signature: toBase64(ed25519.sign(new Uint8Array([...label, ...key]), seed)),
    };
    expect(await checks.validPqPrekey(bundle)).toBeUndefined();
  });

  it("refuses a PQ signature made without the label, and missing parts without throwing", async () => {
    const seed = crypto.getRandomValues(new Uint8Array(32));
    const bundle = fetched(await bundlePromise);
    const key = fromCanonicalBase64(bundle.pq_prekey?.public_key ?? "");
    bundle.signing_pubkey = toBase64(ed25519.getPublicKey(seed));
    bundle.pq_prekey = { key_id: 1, public_key: toBase64(key), signature: toBase64(ed25519.sign(key, seed)) };
    expect(await checks.validPqPrekey(bundle)).toBeUndefined();
    for (const broken of [
      {},
      { signed_prekey: {} },
      { signing_pubkey: "!!", signed_prekey: { public_key: "x", signature: "y" } },
    ]) {
      expect(await checks.verifySignedPrekey(broken as PrekeyBundle)).toBe(false);
      expect(await checks.validPqPrekey(broken as PrekeyBundle)).toBeUndefined();
    }
  });

  it.each([
    [["wsv2", "pq1", "dr2"], "dr2", true],
    ["wsv2, dr2", "dr2", true],
    ["wsv2,pq1", "dr2", false],
    ["wsv2, dr2x", "dr2", false],
    [undefined, "dr2", false],
    [3, "dr2", false],
  ])("caps %j has %s: %s", (caps, token, expected) => {
    expect(hasCapability(caps, token)).toBe(expected);
  });

  it("native and fallback Ed25519 agree on keys and signatures", async () => {
    const native = nativeEd25519Backend(crypto.subtle);
    const seed = crypto.getRandomValues(new Uint8Array(32));
    const message = crypto.getRandomValues(new Uint8Array(100));
    expect(await native.publicKey(seed)).toEqual(await nobleEd25519Backend.publicKey(seed));
    const signature = await native.sign(seed, message);
    expect(signature).toEqual(await nobleEd25519Backend.sign(seed, message));
    expect(await nobleEd25519Backend.verify(await native.publicKey(seed), signature, message)).toBe(true);
  });
});

function recordingCalls(replies: Partial<Record<keyof KeyServiceCalls, unknown>> = {}) {
  const log: [string, unknown][] = [];
  const call =
    (name: keyof KeyServiceCalls) =>
    async (argument?: unknown): Promise<Record<string, unknown>> => {
      log.push([name, argument]);
      const reply = replies[name];
      if (reply instanceof Error) throw reply;
      return (reply ?? {}) as Record<string, unknown>;
    };
  return {
    log,
    me: call("me"),
    putKeys: call("putKeys"),
    putKeyBundle: call("putKeyBundle"),
    keysStatus: call("keysStatus"),
  };
}

describe("publishing", () => {
  it("publishes identity then bundle after sign-in, and ignores failures of either", async () => {
    const { keys } = memoryDevice();
    const calls = recordingCalls({ putKeys: new Error("offline") });
    const outcome = await publishAfterSignIn(keys, calls);
    expect(outcome.problem).toBeUndefined();
    expect(calls.log.map(([name]) => name)).toEqual(["me", "putKeys", "putKeyBundle"]);
    const identity = await keys.ensureIdentity();
    expect(calls.log[1]?.[1]).toBe(identity.publicKey);
    expect((calls.log[2]?.[1] as OwnPrekeyBundle | undefined)?.identity_pubkey).toBe(identity.publicKey);
  });

  it("rotates the identity when the service asks, wiping every session first", async () => {
    const { items, keys } = memoryDevice();
    const before = await keys.ensureIdentity();
    items.set("brontavel.ratchet.peer.dev", "session");
    let rotated = 0;
    const calls = recordingCalls({ me: { rotate_identity: true } });
    await publishAfterSignIn(keys, calls, () => rotated++);
    expect(rotated).toBe(1);
    expect(items.has("brontavel.ratchet.peer.dev")).toBe(false);
    expect(calls.log[1]?.[1]).not.toBe(before.publicKey);
    expect(calls.log[1]?.[1]).toBe((await keys.ensureIdentity()).publicKey);

    const noRotation = recordingCalls({ me: { rotate_identity: "true" } });
    await publishAfterSignIn(keys, noRotation);
    expect(noRotation.log[1]?.[1]).toBe((await keys.ensureIdentity()).publicKey);
  });

  it("keeps the pool filled while the main screen runs and stops cleanly", async () => {
    const { keys } = memoryDevice();
    const calls = recordingCalls({
      putKeyBundle: { one_time_remaining: 5 },
      keysStatus: { one_time_remaining: 19 },
    });
    let tick: () => void = () => undefined;
    let cancelled = false;
    let checked = 0;
    const stop = runPrekeyMaintenance(
      keys,
      calls,
      async () => {
        checked++;
      },
      {
        every: (ms, run) => {
          expect(ms).toBe(1_800_000);
          tick = run;
          return () => {
            cancelled = true;
          };
        },
      },
    );
    await expect.poll(() => checked).toBe(1);
    const sizes = calls.log.map(([, body]) => (body as OwnPrekeyBundle).one_time_prekeys.length);
    expect(sizes).toEqual([100, 60]);
    tick();
    await expect.poll(() => calls.log.length).toBe(4);
    expect(calls.log[2]?.[0]).toBe("keysStatus");
    stop();
    tick();
    expect(cancelled).toBe(true);
    expect(calls.log.length).toBe(4);
  });
});
