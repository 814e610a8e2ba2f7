import { describe, expect, it } from "vitest";
import { leafHash, leafInput, nodeHash, verifyConsistency, verifyInclusion } from "./merkle";

// The RFC 6962 reference tree of the certificate-transparency test suites.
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
const LEAVES = [
  "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
  "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7",
  "0298d122906dcfc10892cb53a73992fc5b9f493ea4c9badb27b791b4127a7fe7",
  "07506a85fd9dd2f120eb694f86011e5bb4662e5c415a62917033d4a9624487e7",
  "bc1a0643b12e4d2d7c77918f44e0f4f79a838b6cf9ec5b5c283e1f4d88599e6b",
  "4271a26be0d8a84f0bd54c8c302e7cb3a3b5d1fa6780a40bcce2873477dab658",
  "b08693ec2e721597130641e8211e7eedccb4c26413963eee6c1e2ed16ffb1a5f",
  "46f6ffadd3d06a09ff3c5860d2755c8b9819db7df44251788c7d8e3180de8eb1",
];
const N = {
  n23: "5f083f0a1a33ca076a95279832580db3e0ef4584bdff1f54c8a360f50de3031e",
  n45: "0ebc5d3437fbe2db158b9f126a1d118e308181031d0a949f8dededebc558ef6a",
  n67: "ca854ea128ed050b41b35ffc1b87b8eb2bde461e9e3b5596ece6b9d5975a0ae0",
  n03: "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
  n47: "6b47aaf29ee3c2af9af889bc1fb9254dabd31177f16232dd6aab035ca39bf6e4",
  n46: "837dbb152e9b079010717e84e865da4ebc0fa198a806d59d31bf15accef22d0e",
};
const L = (i: number) => LEAVES[i] as string;

const bytes = (hex: string) => Uint8Array.from(hex.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16));
const hex = (data: Uint8Array) => Array.from(data, (byte) => byte.toString(16).padStart(2, "0")).join("");
const root = (size: number) => bytes(ROOTS[size - 1] as string);

/** Every copy of `hashes` with exactly one bit flipped, for a sample of bit positions in each hash. */
function eachFlip(hashes: Uint8Array[], use: (flipped: Uint8Array[]) => void): void {
  hashes.forEach((_, which) => {
    for (const bit of [0, 7, 100, 255]) {
      const copy = hashes.map((h) => h.slice());
      const target = copy[which] as Uint8Array;
      target[bit >> 3] = (target[bit >> 3] as number) ^ (1 << (bit & 7));
      use(copy);
    }
  });
}

const INCLUSION: [number, number, string[]][] = [
  [0, 1, []],
  [0, 8, [L(1), N.n23, N.n47]],
  [5, 8, [L(4), N.n67, N.n03]],
  [2, 3, [ROOTS[1] as string]],
  [1, 5, [L(0), N.n23, L(4)]],
  [6, 7, [N.n45, N.n03]],
];
const CONSISTENCY: [number, number, string[]][] = [
  [1, 8, [L(1), N.n23, N.n47]],
  [6, 8, [N.n45, N.n67, N.n03]],
  [2, 5, [N.n23, L(4)]],
  [6, 7, [N.n45, L(6), N.n03]],
  // A power-of-two first size: the first root heads the path implicitly.
  [4, 7, [N.n46]],
];

describe("RFC 6962 hashing", () => {
  it("hashes the reference leaves with the 0x00 prefix and nodes with 0x01", () => {
    expect(INPUTS.map((input) => hex(leafHash(bytes(input))))).toEqual(LEAVES);
    expect(hex(nodeHash(bytes(L(0)), bytes(L(1))))).toBe(ROOTS[1]);
  });

  it("encodes a leaf as the tag and length-prefixed UTF-8 fields, a missing signing key as empty", () => {
    const input = leafInput("u1", "dé", "SUQ=", undefined);
    const tag = Array.from("zelk-kt-leaf-v1", (c) => c.charCodeAt(0));
    const fields = [
      [0, 2, 0x75, 0x31],
      [0, 3, 0x64, 0xc3, 0xa9],
      [0, 4, 0x53, 0x55, 0x51, 0x3d],
      [0, 0],
    ];
    const expected = [...tag, ...fields.flat()];
    expect(Array.from(input)).toEqual(expected);
    expect(hex(leafHash(leafInput("u1", "dé", "SUQ=", "")))).toBe(hex(leafHash(input)));
  });
});

describe("verifyInclusion", () => {
  it.each(INCLUSION)(
    "accepts the reference path of leaf %i in a tree of %i, and no bit flip of it",
    (index, size, path) => {
      const leaf = bytes(L(index));
      const proof = path.map(bytes);
      expect(verifyInclusion(leaf, index, size, proof, root(size))).toBe(true);
      eachFlip(proof, (flipped) =>
        expect(verifyInclusion(leaf, index, size, flipped, root(size))).toBe(false),
      );
      eachFlip([leaf], ([flipped]) =>
        expect(verifyInclusion(flipped!, index, size, proof, root(size))).toBe(false),
      );
      eachFlip([root(size)], ([flipped]) =>
        expect(verifyInclusion(leaf, index, size, proof, flipped!)).toBe(false),
      );
    },
  );

  it("refuses a wrong index, size or path shape", () => {
    const leaf = bytes(L(5));
    const proof = [L(4), N.n67, N.n03].map(bytes);
    const cases: [number | bigint, number | bigint, Uint8Array[]][] = [
      [4, 8, proof],
      [5, 6, proof],
      [8, 8, proof],
      [-1, 8, proof],
      [5, 8, proof.slice(0, 2)],
      [5, 8, [...proof, bytes(N.n45)]],
      [5, 8, [proof[0]!.slice(1), ...proof.slice(1)]],
      [0.5, 8, proof],
    ];
    for (const [index, size, path] of cases)
      expect(verifyInclusion(leaf, index, size, path, root(8))).toBe(false);
    expect(verifyInclusion(bytes(L(0)), 0, 0, [], root(1))).toBe(false);
  });

  it("works past 32 bits: the last leaf of a tree of 2^32 + 1 leaves", () => {
    const left = bytes(N.n03);
    const leaf = bytes(L(7));
    const top = nodeHash(left, leaf);
    expect(verifyInclusion(leaf, 2 ** 32, 2 ** 32 + 1, [left], top)).toBe(true);
    expect(verifyInclusion(leaf, 2n ** 40n, 2n ** 40n + 1n, [left], top)).toBe(true);
    expect(verifyInclusion(leaf, 2 ** 31, 2 ** 31 + 1, [left, left], top)).toBe(false);
  });
});

describe("verifyConsistency", () => {
  it.each(CONSISTENCY)(
    "accepts the reference proof from %i to %i, and no bit flip of it",
    (from, to, path) => {
      const proof = path.map(bytes);
      expect(verifyConsistency(from, to, root(from), root(to), proof)).toBe(true);
      eachFlip(proof, (flipped) =>
        expect(verifyConsistency(from, to, root(from), root(to), flipped)).toBe(false),
      );
      eachFlip([root(from)], ([r]) => expect(verifyConsistency(from, to, r!, root(to), proof)).toBe(false));
      eachFlip([root(to)], ([r]) => expect(verifyConsistency(from, to, root(from), r!, proof)).toBe(false));
      // The other direction is never a consistency proof.
      expect(verifyConsistency(to, from, root(to), root(from), proof)).toBe(false);
    },
  );

  it("treats equal sizes, empty proofs and impossible sizes as the RFC says", () => {
    expect(verifyConsistency(1, 1, root(1), root(1), [])).toBe(true);
    expect(verifyConsistency(8, 8, root(8), root(8), [])).toBe(true);
    expect(verifyConsistency(8, 8, root(8), root(7), [])).toBe(false);
    expect(verifyConsistency(8, 8, root(8), root(8), [root(8)])).toBe(false);
    expect(verifyConsistency(2, 5, root(2), root(5), [])).toBe(false);
    expect(verifyConsistency(0, 5, root(1), root(5), [bytes(N.n23)])).toBe(false);
    expect(verifyConsistency(2, 5, root(2), root(5), [bytes(N.n23), bytes(L(4)), bytes(L(4))])).toBe(false);
  });

  it("works past 32 bits: from 2^32 to 2^32 + 1 leaves", () => {
    const first = bytes(N.n03);
    const added = bytes(L(7));
    expect(verifyConsistency(2 ** 32, 2 ** 32 + 1, first, nodeHash(first, added), [added])).toBe(true);
    expect(verifyConsistency(2n ** 48n, 2n ** 48n + 1n, first, nodeHash(first, added), [added])).toBe(true);
  });
});
