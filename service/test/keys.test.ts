import { randomBytes } from "node:crypto";
import { ed25519, x25519 } from "@noble/curves/ed25519.js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { RunningService } from "../src/server";
import { callService, startTestService, type TestAccount, testSession } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service.close());

const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");
const PQ_LABEL = Buffer.from("zelk-pq-prekey-v1");

let accountCount = 0;
const newAccount = () => testSession(service, `keys${++accountCount}`);

const call = (account: TestAccount | undefined, method: string, path: string, body?: unknown) =>
  callService(service, account?.token, method, path, body);

/** A device's keys, able to sign bundles over any range of one-time key ids. */
function deviceKeys() {
  const seed = randomBytes(32);
  const identity = x25519.getPublicKey(randomBytes(32));
  const signedPrekey = x25519.getPublicKey(randomBytes(32));
  const pqKey = randomBytes(1184);
  return {
    identity: b64(identity),
    bundle(oneTimeIds: number[] = []) {
      return {
        pq_prekey: {
          key_id: 1,
          public_key: b64(pqKey),
          signature: b64(ed25519.sign(Buffer.concat([PQ_LABEL, pqKey]), seed)),
        },
        identity_pubkey: b64(identity),
        signing_pubkey: b64(ed25519.getPublicKey(seed)),
        signed_prekey: {
          key_id: 1,
          public_key: b64(signedPrekey),
          signature: b64(ed25519.sign(signedPrekey, seed)),
        },
        one_time_prekeys: oneTimeIds.map((key_id) => ({
          key_id,
          public_key: b64(x25519.getPublicKey(randomBytes(32))),
        })),
        caps: ["wsv2", "pq1", "dr2"],
      };
    },
    signWithoutLabel: () => b64(ed25519.sign(pqKey, seed)),
  };
}

const ids = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);
const flip = (text: string) => {
  const bytes = Buffer.from(text, "base64");
  bytes[3] = (bytes[3] as number) ^ 1;
  return bytes.toString("base64");
};

describe("publishing keys", () => {
  it("stores a bundle, reports the pool and hands a peer one bundle with one one-time key", async () => {
    const owner = await newAccount();
    const peer = await newAccount();
    const keys = deviceKeys();
    expect((await call(owner, "PUT", "/v1/me/keys", { identity_pubkey: keys.identity })).status).toBe(204);
    const upload = await call(owner, "PUT", "/v1/keys", keys.bundle(ids(100, 3)));
    expect(upload).toEqual({ status: 200, body: { one_time_remaining: 3 } });

    const fetched = await call(peer, "GET", `/v1/keys/${owner.userId}`);
    expect(fetched.body.bundle).toMatchObject({
      identity_pubkey: keys.identity,
      signed_prekey: { key_id: 1 },
      pq_prekey: { key_id: 1 },
      one_time_prekey: { key_id: 102 },
      caps: ["wsv2", "pq1", "dr2"],
    });
    const devices = await call(peer, "GET", `/v1/keys/${encodeURIComponent(owner.userId)}/devices`);
    expect(devices.body.devices).toEqual([
      expect.objectContaining({
        device_id: owner.deviceId,
        one_time_prekey: expect.objectContaining({ key_id: 101 }),
      }),
    ]);
    expect((await call(owner, "GET", "/v1/keys/status")).body).toEqual({ one_time_remaining: 1 });
  });

  it.each([
    [
      "a flipped signed-prekey signature",
      (b: Bundle) => {
        b.signed_prekey.signature = flip(b.signed_prekey.signature);
      },
      "bad_signature",
    ],
    [
      "a flipped signed prekey",
      (b: Bundle) => {
        b.signed_prekey.public_key = flip(b.signed_prekey.public_key);
      },
      "bad_signature",
    ],
    [
      "a flipped PQ key",
      (b: Bundle) => {
        b.pq_prekey.public_key = flip(b.pq_prekey.public_key);
      },
      "bad_signature",
    ],
    [
      "a PQ key of 1183 bytes",
      (b: Bundle) => {
        b.pq_prekey.public_key = b64(randomBytes(1183));
      },
      "invalid_bundle",
    ],
    [
      "a one-time key of 31 bytes",
      (b: Bundle) => {
        b.one_time_prekeys[0]!.public_key = b64(randomBytes(31));
      },
      "invalid_bundle",
    ],
    [
      "an identity key that is not base64",
      (b: Bundle) => {
        b.identity_pubkey = "not base64!";
      },
      "invalid_bundle",
    ],
  ])("refuses a bundle with %s and stores nothing", async (_name, tamper, code) => {
    const owner = await newAccount();
    const bundle = deviceKeys().bundle(ids(100, 2));
    tamper(bundle);
    const reply = await call(owner, "PUT", "/v1/keys", bundle);
    expect(reply.status).toBe(400);
    expect(reply.body.error.code).toBe(code);
    expect((await call(owner, "GET", "/v1/keys/status")).body.one_time_remaining).toBe(0);
    expect((await call(owner, "GET", `/v1/keys/${owner.userId}`)).status).toBe(404);
  });

  it("refuses a PQ signature made without its label", async () => {
    const owner = await newAccount();
    const keys = deviceKeys();
    const bundle = keys.bundle();
    bundle.pq_prekey.signature = keys.signWithoutLabel();
    expect((await call(owner, "PUT", "/v1/keys", bundle)).body.error.code).toBe("bad_signature");
  });

  it("never hands out a key again when the device lists it once more", async () => {
    const owner = await newAccount();
    const peer = await newAccount();
    const keys = deviceKeys();
    const bundle = keys.bundle(ids(100, 2));
    await call(owner, "PUT", "/v1/keys", bundle);
    const first = await call(peer, "GET", `/v1/keys/${owner.userId}`);
    expect((await call(owner, "PUT", "/v1/keys", bundle)).body.one_time_remaining).toBe(1);
    const second = await call(peer, "GET", `/v1/keys/${owner.userId}`);
    const third = await call(peer, "GET", `/v1/keys/${owner.userId}`);
    expect(second.body.bundle.one_time_prekey.key_id).not.toBe(first.body.bundle.one_time_prekey.key_id);
    expect(third.body.bundle.one_time_prekey).toBeUndefined();
  });

  it("starts a new key space with a new identity and stops serving the old bundle at once", async () => {
    const owner = await newAccount();
    const peer = await newAccount();
    await call(owner, "PUT", "/v1/keys", deviceKeys().bundle(ids(100, 5)));
    const rotated = deviceKeys();
    await call(owner, "PUT", "/v1/me/keys", { identity_pubkey: rotated.identity });
    expect((await call(peer, "GET", `/v1/keys/${owner.userId}`)).status).toBe(404);
    expect((await call(owner, "PUT", "/v1/keys", rotated.bundle(ids(100, 2)))).body.one_time_remaining).toBe(
      2,
    );
    expect((await call(peer, "GET", `/v1/keys/${owner.userId}`)).body.bundle.identity_pubkey).toBe(
      rotated.identity,
    );
  });

  it("keeps only the newest 300 unused keys of a device", async () => {
    const owner = await newAccount();
    const keys = deviceKeys();
    await call(owner, "PUT", "/v1/keys", keys.bundle(ids(100, 280)));
    expect((await call(owner, "PUT", "/v1/keys", keys.bundle(ids(380, 60)))).body.one_time_remaining).toBe(
      300,
    );
  });

  // Some 350 requests: a generous limit for a busy machine, not a speed check.
  it("keeps one requester, and many, from draining a device's one-time keys", {
    timeout: 60_000,
  }, async () => {
    const owner = await newAccount();
    await call(owner, "PUT", "/v1/keys", deviceKeys().bundle(ids(1000, 100)));
    const remaining = async () => (await call(owner, "GET", "/v1/keys/status")).body.one_time_remaining;
    const oneTimeKeysOf = (replies: { body: { bundle: { one_time_prekey?: unknown } } }[]) =>
      replies.filter((reply) => reply.body.bundle.one_time_prekey).length;

    const drainer = await newAccount();
    const burst = await Promise.all(
      Array.from({ length: 110 }, () => call(drainer, "GET", `/v1/keys/${owner.userId}`)),
    );
    expect(burst.map((reply) => reply.status)).toEqual(burst.map(() => 200));
    const others = await Promise.all(Array.from({ length: 25 }, () => newAccount()));
    const spread = await Promise.all(others.map((other) => call(other, "GET", `/v1/keys/${owner.userId}`)));
    // [keys the drainer got, keys 25 other requesters got, keys left in the pool]
    expect([oneTimeKeysOf(burst), oneTimeKeysOf(spread), await remaining()]).toEqual([3, 17, 80]);

    const more = [];
    for (let i = 0; i < 191; i++) more.push((await call(drainer, "GET", `/v1/keys/${owner.userId}`)).status);
    expect([more.at(-2), more.at(-1)]).toEqual([200, 429]);
    const refused = await call(drainer, "GET", `/v1/keys/${owner.userId}/devices`);
    expect([refused.status, refused.body.error.code, await remaining()]).toEqual([429, "rate_limited", 80]);
  });

  it("needs a signed-in caller", async () => {
    for (const [method, path] of [
      ["PUT", "/v1/me/keys"],
      ["PUT", "/v1/keys"],
      ["GET", "/v1/keys/status"],
      ["GET", "/v1/keys/someone"],
      ["GET", "/v1/keys/someone/devices"],
    ] as const) {
      expect((await call(undefined, method, path, method === "PUT" ? {} : undefined)).status).toBe(401);
    }
  });
});

type Bundle = ReturnType<ReturnType<typeof deviceKeys>["bundle"]>;

/** A small seeded generator, so a failing run can be repeated. */
function seeded(seed: number) {
  let state = seed >>> 0;
  return (below: number) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % below;
  };
}

describe("property: a one-time key is handed out at most once", () => {
  it.each([1, 2, 3, 4, 5])("holds for random uploads and concurrent fetches (seed %i)", async (seed) => {
    const random = seeded(seed);
    const fetcher = await newAccount();
    const owner = await newAccount();
    const devices = [deviceKeys()];
    let uploaded = 0;
    const handedOut: string[] = [];
    const allUploaded = new Set<number>();
    for (let round = 0; round < 6; round++) {
      // Overlapping id ranges: a device re-lists keys it already published.
      const start = 100 + random(40);
      const range = ids(start, 1 + random(25));
      for (const id of range) allUploaded.add(id);
      await call(owner, "PUT", "/v1/keys", devices[0]!.bundle(range));
      uploaded = allUploaded.size;
      const replies = await Promise.all(
        Array.from({ length: 2 + random(12) }, (_, i) =>
          i % 2 === 0
            ? call(fetcher, "GET", `/v1/keys/${owner.userId}`).then((r) => [r.body.bundle])
            : call(fetcher, "GET", `/v1/keys/${owner.userId}/devices`).then((r) => r.body.devices),
        ),
      );
      for (const bundles of replies) {
        for (const bundle of bundles)
          if (bundle.one_time_prekey) handedOut.push(String(bundle.one_time_prekey.key_id));
      }
    }
    expect(new Set(handedOut).size).toBe(handedOut.length);
    expect(handedOut.length).toBeLessThanOrEqual(uploaded);
  });
});
