import { createPublicKey, verify } from "node:crypto";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ktAppendDeviceKey } from "../src/kt";
import { hashLeaf, MerkleTree } from "../src/kt/merkleTree";
import type { RunningService } from "../src/server";
import { startTestService, testSession } from "./harness";

// RFC 6962 reference inputs, node hashes and roots (the certificate-transparency test tree).
const INPUTS = [
  "",
  "00",
  "10",
  "2021",
  "3031",
  "40414243",
  "5051525354555657",
  "606162636465666768696a6b6c6d6e6f",
];
const ROOTS = [
  "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
  "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
  "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
  "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
  "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
  "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
  "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
  "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328",
];
const H = {
  leaf0: "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
  leaf1: "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7",
  leaf4: "bc1a0643b12e4d2d7c77918f44e0f4f79a838b6cf9ec5b5c283e1f4d88599e6b",
  leaf6: "b08693ec2e721597130641e8211e7eedccb4c26413963eee6c1e2ed16ffb1a5f",
  n23: "5f083f0a1a33ca076a95279832580db3e0ef4584bdff1f54c8a360f50de3031e",
  n45: "0ebc5d3437fbe2db158b9f126a1d118e308181031d0a949f8dededebc558ef6a",
  n67: "ca854ea128ed050b41b35ffc1b87b8eb2bde461e9e3b5596ece6b9d5975a0ae0",
  n03: "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
  n47: "6b47aaf29ee3c2af9af889bc1fb9254dabd31177f16232dd6aab035ca39bf6e4",
  n46: "837dbb152e9b079010717e84e865da4ebc0fa198a806d59d31bf15accef22d0e",
};
const hex = (hashes: Buffer[]) => hashes.map((hash) => hash.toString("hex"));

describe("the log's Merkle tree", () => {
  const tree = new MerkleTree(INPUTS.map((input) => hashLeaf(Buffer.from(input, "hex"))));

  it("gives the reference root for every size 1..8 and the empty tree", () => {
    expect(ROOTS.map((_, i) => tree.root(i + 1).toString("hex"))).toEqual(ROOTS);
    expect(tree.root(0).toString("hex")).toBe(
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    );
  });

  it.each([
    [0, 1, []],
    [0, 8, [H.leaf1, H.n23, H.n47]],
    [5, 8, [H.leaf4, H.n67, H.n03]],
    [1, 5, [H.leaf0, H.n23, H.leaf4]],
    [6, 7, [H.n45, H.n03]],
  ])("builds the reference inclusion path of leaf %i in a tree of %i", (index, size, path) => {
    expect(hex(tree.inclusionPath(index, size))).toEqual(path);
  });

  it.each([
    [1, 1, []],
    [1, 8, [H.leaf1, H.n23, H.n47]],
    [6, 8, [H.n45, H.n67, H.n03]],
    [2, 5, [H.n23, H.leaf4]],
    [6, 7, [H.n45, H.leaf6, H.n03]],
    [4, 7, [H.n46]],
  ])("builds the reference consistency proof from %i to %i", (from, to, proof) => {
    expect(hex(tree.consistencyProof(from, to))).toEqual(proof);
  });
});

let service: RunningService;
beforeAll(async () => {
  service = await startTestService({ ktWitness: true });
});
afterAll(() => service.close());

const session = (username: string) => testSession(service, username);

interface SignedHead {
  size: number;
  root: string;
  time: number;
  sig: string;
}

/** Every member any kt reply may carry; each test reads the ones of its call. */
interface KtReply {
  public_key: string;
  head: SignedHead;
  cosigs: { witness: string; size: number; root: string; sig: string }[];
  entry: unknown;
  entries: { identity: string }[];
  proof: string[];
}

async function call(token: string, path: string, init: RequestInit = {}) {
  const reply = await fetch(`${service.url}${path}`, {
    ...init,
    headers: { Authorization: `Bearer ${token}` },
  });
  return { status: reply.status, body: (await reply.json().catch(() => undefined)) as KtReply };
}

const u64 = (value: number) => {
  const out = Buffer.alloc(8);
  out.writeBigUInt64BE(BigInt(value));
  return out;
};
const ed25519Key = (raw: Buffer) =>
  createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: raw.toString("base64url") }, format: "jwk" });

describe("key transparency service", () => {
  it("refuses callers without a session", async () => {
    for (const path of [
      "/v1/kt/head",
      "/v1/kt/proof?user=a&device=b",
      "/v1/kt/consistency?from=1",
      "/v1/kt/mine",
    ]) {
      expect((await call("nope", path)).status).toBe(401);
    }
  });

  it("logs each distinct device key once and proves the newest one under a signed head", async () => {
    const alice = await session("kt-alice");
    const before = (await call(alice.token, "/v1/kt/head")).body.head.size as number;
    const key = { userId: alice.userId, deviceId: alice.deviceId, identity: "aWQx", signing: "c2cx" };
    const first = ktAppendDeviceKey(service.db, key);
    expect(ktAppendDeviceKey(service.db, key)).toBe(first);
    const second = ktAppendDeviceKey(service.db, { ...key, identity: "aWQy" });
    expect(second).toBe(first + 1);

    const proof = await call(alice.token, `/v1/kt/proof?user=${alice.userId}&device=${alice.deviceId}`);
    expect(proof.body.entry).toEqual({
      user_id: alice.userId,
      device_id: alice.deviceId,
      identity: "aWQy",
      signing: "c2cx",
      index: second,
    });
    const { head, public_key } = (await call(alice.token, "/v1/kt/head")).body;
    expect(proof.body.head.size).toBe(before + 2);
    expect(head.root).toBe(proof.body.head.root);

    const message = Buffer.concat([
      Buffer.from("zelk-kt-sth-v1"),
      u64(head.size),
      Buffer.from(head.root, "base64"),
      u64(head.time),
    ]);
    const logKey = ed25519Key(Buffer.from(public_key, "base64"));
    expect(verify(null, message, logKey, Buffer.from(head.sig, "base64"))).toBe(true);
    message[20] = (message[20] as number) ^ 1;
    expect(verify(null, message, logKey, Buffer.from(head.sig, "base64"))).toBe(false);

    const mine = await call(alice.token, "/v1/kt/mine");
    expect(mine.body.entries.map((entry: { identity: string }) => entry.identity)).toEqual(["aWQx", "aWQy"]);
  });

  it("keeps the log append-only in the database", () => {
    expect(() => service.db.prepare("DELETE FROM kt_leaves").run()).toThrow(/append-only/);
    expect(() => service.db.prepare("UPDATE kt_leaves SET identity = 'x'").run()).toThrow(/append-only/);
  });

  it("answers consistency between any two sizes and refuses impossible ones", async () => {
    const bob = await session("kt-bob");
    for (let i = 0; i < 3; i++) {
      ktAppendDeviceKey(service.db, { userId: bob.userId, deviceId: `d${i}`, identity: `k${i}` });
    }
    const size = (await call(bob.token, "/v1/kt/head")).body.head.size as number;
    const exact = await call(bob.token, `/v1/kt/consistency?from=1&to=${size - 1}`);
    expect(exact.body.head.size).toBe(size - 1);
    const newest = await call(bob.token, "/v1/kt/consistency?from=2");
    expect(newest.body.head.size).toBe(size);
    for (const query of ["from=0", `from=2&to=1`, `from=1&to=${size + 1}`, "from=x", "from=1.5"]) {
      expect((await call(bob.token, `/v1/kt/consistency?${query}`)).status).toBe(400);
    }
    expect((await call(bob.token, "/v1/kt/proof?user=nobody&device=none")).status).toBe(404);
  });

  it("has a witness cosign the honest head, and serves a fork or a truncated log on request", async () => {
    const carol = await session("kt-carol");
    ktAppendDeviceKey(service.db, { userId: carol.userId, deviceId: carol.deviceId, identity: "Y2Fyb2w=" });
    const honest = (await call(carol.token, "/v1/kt/head")).body;
    const cosig = honest.cosigs[0]!;
    expect(cosig).toMatchObject({ size: honest.head.size, root: honest.head.root });
    const message = Buffer.concat([
      Buffer.from("zelk-kt-cosign-v1"),
      Buffer.from(honest.public_key, "base64"),
      u64(cosig.size),
      Buffer.from(cosig.root, "base64"),
    ]);
    expect(
      verify(
        null,
        message,
        ed25519Key(Buffer.from(cosig.witness, "base64")),
        Buffer.from(cosig.sig, "base64"),
      ),
    ).toBe(true);

    const setView = (view: object) =>
      call(carol.token, "/v1/test/kt/view", { method: "POST", body: JSON.stringify(view) });
    await setView({ mode: "fork", at: 0 });
    const forked = (await call(carol.token, "/v1/kt/head")).body;
    expect(forked.head.size).toBe(honest.head.size);
    expect(forked.head.root).not.toBe(honest.head.root);
    expect(forked.cosigs[0]?.root).toBe(honest.head.root);

    await setView({ mode: "truncate", size: 2 });
    expect((await call(carol.token, "/v1/kt/head")).body.head.size).toBe(2);
    expect((await call(carol.token, "/v1/kt/consistency?from=1&to=3")).status).toBe(400);

    await setView({ mode: "honest" });
    expect((await call(carol.token, "/v1/kt/head")).body.head.root).toBe(honest.head.root);
  });
});

describe("the log key", () => {
  it("is kept owner-only in the data directory and survives a restart", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "zelk-kt-"));
    const first = await startTestService({ dataDir });
    const { token } = await testSession(first, "k");
    const headKey = async (url: string) =>
      (
        (await (
          await fetch(`${url}/v1/kt/head`, { headers: { Authorization: `Bearer ${token}` } })
        ).json()) as KtReply
      ).public_key;
    const key = await headKey(first.url);
    await first.close();
    expect(statSync(join(dataDir, "kt-log.key")).mode & 0o777).toBe(0o600);
    const second = await startTestService({ dataDir });
    expect(await headKey(second.url)).toBe(key);
    await second.close();
  });
});
