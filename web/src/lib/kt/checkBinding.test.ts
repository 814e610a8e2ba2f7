import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, toBase64 } from "../../bytes";
import { checkBinding } from "./checkBinding";
import type { KtLogAccess } from "./logAccess";
import { logStateKey, readLogState } from "./logState";
import { FakeKtLog, memoryStorage, newKeyPair } from "./testing/fakeKtLog";
import type { TreeHead } from "./treeHead";
import { parseWitnessConfig, type WitnessConfig } from "./witnesses";

const BOB = { user_id: "bob", device_id: "b1", identity: "Qk9CLWlk", signing: "Qk9CLXNpZw==" };

function arrange() {
  const log = new FakeKtLog();
  const storage = memoryStorage();
  log.append(BOB);
  log.append({ user_id: "carol", device_id: "c1" });
  const check = (
    options: { access?: KtLogAccess; identity?: string; signing?: string; witnesses?: WitnessConfig } = {},
  ) =>
    checkBinding(
      "alice",
      options.access ?? log.access(),
      BOB.user_id,
      BOB.device_id,
      options.identity ?? BOB.identity,
      "signing" in options ? options.signing : BOB.signing,
      options.witnesses,
      storage,
    );
  return { log, storage, check };
}

/** The members of any log reply a test may change. */
interface Reply {
  public_key: unknown;
  entry: Record<string, unknown>;
  head: TreeHead;
  proof: string[];
}

/** Log access whose `name` replies pass through `change` first. */
function tampered(
  access: KtLogAccess,
  name: "head" | "proof" | "consistency",
  change: (reply: Reply) => unknown,
) {
  const original = access[name] as (...args: unknown[]) => Promise<unknown>;
  return {
    ...access,
    [name]: async (...args: unknown[]) => change(structuredClone(await original(...args)) as Reply),
  };
}

function flipBit(text: string, bit = 0): string {
  const bytes = fromCanonicalBase64(text);
  bytes[bit >> 3] = (bytes[bit >> 3] as number) ^ (1 << (bit & 7));
  return toBase64(bytes);
}

describe("checkBinding", () => {
  it("pins the log key on first use and then moves the stored head forward by proven growth only", async () => {
    const { log, storage, check } = arrange();
    expect(await check()).toEqual({ ok: true });
    expect(readLogState(storage, "alice")).toEqual({
      pub: toBase64(log.key.publicKey),
      size: 2,
      root: toBase64(log.rootAt(2)),
    });

    log.append({ user_id: "dave", device_id: "d1" });
    log.append({ user_id: "erin", device_id: "e1" });
    expect(await check()).toEqual({ ok: true });
    expect(log.requests).toContain("consistency 2..4");
    expect(readLogState(storage, "alice")?.size).toBe(4);
    expect(storage.items.has(logStateKey("alice"))).toBe(true);
  });

  it("accepts the log's key exactly as stored, with a missing signing key checked as empty", async () => {
    const { log, storage } = arrange();
    log.append({ user_id: "frank", device_id: "f1", identity: "RlJBTks=" });
    const result = await checkBinding(
      "alice",
      log.access(),
      "frank",
      "f1",
      "RlJBTks=",
      undefined,
      undefined,
      storage,
    );
    expect(result).toEqual({ ok: true });
  });

  type Scenario = [string, (ctx: ReturnType<typeof arrange>) => Promise<unknown> | unknown, string];
  const pinned = async ({ check }: ReturnType<typeof arrange>) => expect((await check()).ok).toBe(true);

  const scenarios: Scenario[] = [
    ["the log cannot be reached", ({ log }) => (log.unreachable = true), "unavailable"],
    [
      "the log's key changes after pinning",
      async (ctx) => {
        await pinned(ctx);
        ctx.log.publicKeyText = toBase64(newKeyPair().publicKey);
      },
      "log key changed",
    ],
    [
      "heads are signed by another key than the pinned one",
      async (ctx) => {
        await pinned(ctx);
        ctx.log.signingSecret = newKeyPair().secret;
      },
      "bad head signature",
    ],
    [
      "the log lists the same size with another root",
      async (ctx) => {
        await pinned(ctx);
        ctx.log.entries[1] = { ...ctx.log.entries[1]!, identity: "b3RoZXI=" };
      },
      "log changed without growing",
    ],
    [
      "the log serves fewer leaves than the stored head",
      async (ctx) => {
        ctx.log.append({ user_id: "dave", device_id: "d1" });
        await pinned(ctx);
        ctx.log.servedSize = 2;
      },
      "the log shrank",
    ],
    [
      "the log grows on top of a rewritten history",
      async (ctx) => {
        await pinned(ctx);
        ctx.log.entries[1] = { ...ctx.log.entries[1]!, identity: "b3RoZXI=" };
        ctx.log.append({ user_id: "dave", device_id: "d1" });
      },
      "the log was rewritten",
    ],
    [
      // A forked head for the proof, the honest history for the consistency answer: only a proof that ends
      // at the very head being accepted shows the fork.
      "the proof comes from a fork while consistency answers come from the honest log",
      async (ctx) => {
        await pinned(ctx);
        const honest = [
          ...ctx.log.entries,
          { user_id: "dave", device_id: "d1", identity: "REFWRQ==", signing: "" },
        ];
        ctx.log.consistencyHistory = honest;
        ctx.log.proofHistory = [...honest.slice(0, 2), { ...honest[2]!, identity: "RVZJTA==" }];
      },
      "the log was rewritten",
    ],
  ];

  it.each(scenarios)("refuses when %s", async (_, arrangeFailure, reason) => {
    const ctx = arrange();
    await arrangeFailure(ctx);
    const before = ctx.storage.items.get(logStateKey("alice"));
    expect(await ctx.check()).toEqual({ ok: false, reason });
    expect(ctx.storage.items.get(logStateKey("alice"))).toBe(before);
  });

  it("refuses entries that name other keys than the ones asked about", async () => {
    const { check } = arrange();
    expect(await check({ identity: "c29tZW9uZQ==" })).toEqual({
      ok: false,
      reason: "the log lists a different key for this device",
    });
    expect(await check({ signing: "b3RoZXI=" })).toEqual({
      ok: false,
      reason: "the log lists a different key for this device",
    });
    expect((await check({ signing: undefined })).ok).toBe(true);
  });

  it("refuses proofs with a flipped bit, a wrong index or a bad signature", async () => {
    const { log, check } = arrange();
    const cases: [(reply: Reply) => unknown, string][] = [
      [(r) => ({ ...r, proof: [flipBit(r.proof[0]!, 77), ...r.proof.slice(1)] }), "inclusion proof failed"],
      [(r) => ({ ...r, entry: { ...r.entry, index: r.head.size } }), "inclusion proof failed"],
      [(r) => ({ ...r, entry: { ...r.entry, index: 1 } }), "inclusion proof failed"],
      [(r) => ({ ...r, head: { ...r.head, sig: flipBit(r.head.sig, 200) } }), "bad head signature"],
      [(r) => ({ ...r, head: { ...r.head, root: flipBit(r.head.root, 5) } }), "bad head signature"],
      [(r) => ({ ...r, head: { ...r.head, size: r.head.size + 1 } }), "bad head signature"],
    ];
    for (const [change, reason] of cases) {
      expect(await check({ access: tampered(log.access(), "proof", change) })).toEqual({ ok: false, reason });
    }
  });

  it("refuses a consistency proof with a flipped bit", async () => {
    const { log, check } = arrange();
    await check();
    log.append({ user_id: "dave", device_id: "d1" });
    log.append({ user_id: "erin", device_id: "e1" });
    const access = tampered(log.access(), "consistency", (r) => ({
      ...r,
      proof: [flipBit(r.proof[0]!, 3), ...r.proof.slice(1)],
    }));
    expect(await check({ access })).toEqual({ ok: false, reason: "the log was rewritten" });
  });

  it("calls malformed replies malformed", async () => {
    const { log, check } = arrange();
    const cases: KtLogAccess[] = [
      tampered(log.access(), "head", () => null),
      tampered(log.access(), "head", (r) => ({ ...r, public_key: 7 })),
      tampered(log.access(), "head", (r) => ({ ...r, public_key: toBase64(new Uint8Array(31)) })),
      tampered(log.access(), "proof", (r) => ({ ...r, proof: "nope" })),
      tampered(log.access(), "proof", (r) => ({ ...r, entry: undefined })),
      tampered(log.access(), "proof", (r) => ({
        ...r,
        head: { ...r.head, root: toBase64(new Uint8Array(16)) },
      })),
      tampered(log.access(), "proof", (r) => ({ ...r, proof: ["*"] })),
    ];
    for (const access of cases)
      expect(await check({ access })).toEqual({ ok: false, reason: "malformed proof" });
  });

  it("a size-1 tree proves its only leaf with an empty path", async () => {
    const log = new FakeKtLog();
    log.append(BOB);
    const result = await checkBinding(
      "alice",
      log.access(),
      "bob",
      "b1",
      BOB.identity,
      BOB.signing,
      undefined,
      memoryStorage(),
    );
    expect(result).toEqual({ ok: true });
  });
});

describe("witnesses", () => {
  it.each([
    ["2:a,b,c", { threshold: 2, keys: ["a", "b", "c"] }],
    [" 9 : a , ,b ", undefined],
    ["9:a, ,b ", { threshold: 2, keys: ["a", "b"] }],
    ["0:a", { threshold: 1, keys: ["a"] }],
    ["1:, ,", undefined],
    ["x:a", undefined],
    ["1:", undefined],
    ["", undefined],
  ])("parses %j", (text, config) => {
    expect(parseWitnessConfig(text)).toEqual(config);
  });

  it("counts each configured witness whose head the log proves consistent, in either direction", async () => {
    const { log, check } = arrange();
    const one = newKeyPair();
    const two = newKeyPair();
    const stranger = newKeyPair();
    log.append({ user_id: "dave", device_id: "d1" });
    log.cosigs = [
      log.cosignBy(one, 1),
      log.cosignBy(one, 3),
      log.cosignBy(two, 3),
      log.cosignBy(stranger, 2),
      { ...log.cosignBy(two, 2), sig: flipBit(log.cosignBy(two, 2).sig, 9) },
    ];
    const witnesses = { threshold: 2, keys: [toBase64(one.publicKey), toBase64(two.publicKey)] };
    expect(await check({ witnesses })).toEqual({ ok: true, witnessed: 2 });
  });

  it("counts a witness that cosigned a larger head than the proof's (the log grew meanwhile)", async () => {
    const { log, check } = arrange();
    const witness = newKeyPair();
    log.append({ user_id: "dave", device_id: "d1" });
    log.proofHistory = log.entries.slice(0, 2);
    log.cosigs = [log.cosignBy(witness, 3)];
    expect(await check({ witnesses: { threshold: 1, keys: [toBase64(witness.publicKey)] } })).toEqual({
      ok: true,
      witnessed: 1,
    });
  });

  it("refuses when a configured witness cosigned another history", async () => {
    const { log, check } = arrange();
    const witness = newKeyPair();
    const forked = [log.entries[0]!, { ...log.entries[1]!, identity: "Zm9yaw==" }];
    log.append({ user_id: "dave", device_id: "d1" });
    log.cosigs = [log.cosignBy(witness, 2, forked)];
    const witnesses = { threshold: 1, keys: [toBase64(witness.publicKey)] };
    expect(await check({ witnesses })).toEqual({ ok: false, reason: "a witness saw a different log" });
  });
});
