import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, toBase64 } from "../../bytes";
import { initKey, stateKey } from "./ratchet";
import { markRestoredSessions } from "./restoredSessions";
import { createFakeDevice, type FakeDevice } from "./testing/fakeDevice";
import type { RatchetHeader, RatchetState } from "./types";
import { nativeBackend, nobleBackend } from "./x25519";

const native = nativeBackend(globalThis.crypto.subtle);
const AB = "dev:b"; // A's session with B
const BA = "dev:a"; // B's session with A

interface Sent {
  ciphertext: string;
  header: RatchetHeader;
  text: string;
}

function send(from: FakeDevice, sessionKey: string, text: string): Promise<Sent> {
  return from.ratchet.ratchetEncrypt(sessionKey, text).then((sealed) => ({ ...sealed, text }));
}

function receive(to: FakeDevice, sessionKey: string, from: FakeDevice, message: Sent, adopt?: boolean) {
  return to.ratchet.ratchetDecrypt(
    sessionKey,
    from.identity.publicKey,
    message.ciphertext,
    JSON.stringify(message.header),
    adopt === undefined ? undefined : { adoptIncomingInit: adopt },
  );
}

function readState(device: FakeDevice, sessionKey: string): RatchetState {
  return JSON.parse(device.store.get(stateKey(sessionKey)) as string);
}

/** A and B with an answered session: A sent message 0, B answered once. */
async function answeredPair(options: { caps?: unknown } = {}) {
  const a = createFakeDevice({ x25519: native });
  const b = createFakeDevice({ x25519: native });
  await a.ratchet.initiateSession(AB, b.bundle(options));
  expect(await receive(b, BA, a, await send(a, AB, "hello"))).toBe("hello");
  expect(await receive(a, AB, b, await send(b, BA, "hi"))).toBe("hi");
  return { a, b };
}

describe("session set-up", () => {
  const cases = [
    { name: "post-quantum and one-time prekey", pq: true, oneTime: true },
    { name: "post-quantum only", pq: true, oneTime: false },
    { name: "one-time prekey only", pq: false, oneTime: true },
    { name: "signed prekey only", pq: false, oneTime: false },
  ];
  for (const { name, pq, oneTime } of cases) {
    it(`${name}: init fields on message 0 only, consumed prekey, init record removed`, async () => {
      const a = createFakeDevice({ x25519: native });
      const b = createFakeDevice({ x25519: nobleBackend }); // the two backends interoperate
      const bundle = b.bundle({ pq, oneTime });
      await a.ratchet.initiateSession(AB, bundle);
      expect(a.ratchet.hasSession(AB)).toBe(true);

      const first = await send(a, AB, "bir");
      const second = await send(a, AB, "iki");
      expect(Object.keys(first.header)).toEqual([
        "dh",
        "n",
        "pn",
        "v",
        "spk_id",
        ...(oneTime ? ["opk_id"] : []),
        ...(pq ? ["pq_id", "pq_ct"] : []),
      ]);
      if (pq) expect(fromCanonicalBase64(first.header.pq_ct as string)).toHaveLength(1088);
      expect(second.header).toEqual({ dh: first.header.dh, n: 1, pn: 0, v: 2 });

      expect(await receive(b, BA, a, first)).toBe("bir");
      expect(await receive(b, BA, a, second)).toBe("iki");
      expect(b.prekeys().oneTime.map((key) => key.id)).toEqual(
        oneTime ? [101, 102, 103, 104] : [100, 101, 102, 103, 104],
      );

      expect(a.store.get(initKey(AB))).toBeDefined();
      expect(await receive(a, AB, b, await send(b, BA, "üç"))).toBe("üç");
      expect(a.store.get(initKey(AB))).toBeUndefined();
      expect((await send(a, AB, "dört")).header.spk_id).toBeUndefined();
    });
  }

  it("a bad post-quantum signature means no encapsulation; a bad signed prekey refuses the bundle", async () => {
    const a = createFakeDevice();
    const b = createFakeDevice();
    const bundle = b.bundle();
    const pq = bundle.pq_prekey as NonNullable<typeof bundle.pq_prekey>;
    pq.signature = toBase64(new Uint8Array(64));
    await a.ratchet.initiateSession(AB, bundle);
    const first = await send(a, AB, "x");
    expect(first.header.pq_ct).toBeUndefined();
    expect(await receive(b, BA, a, first)).toBe("x");

    const forged = b.bundle();
    forged.signed_prekey.signature = toBase64(new Uint8Array(64));
    await expect(a.ratchet.initiateSession("dev:c", forged)).rejects.toThrow(
      "invalid signed prekey signature",
    );
    expect(a.ratchet.hasSession("dev:c")).toBe(false);
  });

  it("capabilities decide the header-binding form", async () => {
    for (const [caps, bound] of [
      [["wsv2", "dr2"], true],
      ["wsv2, dr2", true],
      [undefined, false],
      [5, false],
    ] as const) {
      const { a } = await answeredPair({ caps });
      expect(readState(a, AB).adV2).toBe(bound);
      expect((await send(a, AB, "x")).header.v).toBe(bound ? 2 : undefined);
    }
  });

  it("responder failures: no prekeys, unknown one-time or post-quantum key, empty identity", async () => {
    const a = createFakeDevice();
    const b = createFakeDevice();
    await a.ratchet.initiateSession(AB, b.bundle());
    const first = await send(a, AB, "x");
    const tryWith = (header: object, identity = a.identity.publicKey) =>
      b.ratchet.ratchetDecrypt(
        BA,
        identity,
        first.ciphertext,
        JSON.stringify({ ...first.header, ...header }),
      );
    await expect(tryWith({ opk_id: 999 })).rejects.toThrow("one-time prekey unavailable");
    await expect(tryWith({ pq_id: 2 })).rejects.toThrow("post-quantum prekey unavailable");
    await expect(tryWith({}, "")).rejects.toThrow("no identity");
    b.store.remove("brontavel.prekeys");
    await expect(tryWith({})).rejects.toThrow("no local prekeys");
    expect(b.ratchet.hasSession(BA)).toBe(false);
  });

  it("a refused new sender sets nothing up", async () => {
    const a = createFakeDevice();
    const b = createFakeDevice();
    await a.ratchet.initiateSession(AB, b.bundle());
    const first = await send(a, AB, "x");
    const attempt = b.ratchet.ratchetDecrypt(
      BA,
      a.identity.publicKey,
      first.ciphertext,
      JSON.stringify(first.header),
      {
        acceptNewSender: () => false,
      },
    );
    await expect(attempt).rejects.toThrow("sender key mismatch");
    expect(b.ratchet.hasSession(BA)).toBe(false);
    expect(b.prekeys().oneTime).toHaveLength(5);
  });

  it("simultaneous initiation: the larger device adopts, the smaller keeps its own", async () => {
    const a = createFakeDevice({ x25519: native }); // device id "a" sorts first
    const b = createFakeDevice({ x25519: native });
    await a.ratchet.initiateSession(AB, b.bundle());
    await b.ratchet.initiateSession(BA, a.bundle());
    const fromA = await send(a, AB, "from a");
    const fromB = await send(b, BA, "from b");
    expect(await receive(b, BA, a, fromA, true)).toBe("from a");
    await expect(receive(a, AB, b, fromB, false)).rejects.toThrow();
    expect(await receive(a, AB, b, await send(b, BA, "again"), false)).toBe("again");
    expect(await receive(b, BA, a, await send(a, AB, "ok"), true)).toBe("ok");
  });
});

type Step = { send: "a" | "b"; count: number } | { deliver: "a" | "b"; picks: number[] };

const sendA = (count: number): Step => ({ send: "a", count });
const sendB = (count: number): Step => ({ send: "b", count });
const toB = (...picks: number[]): Step => ({ deliver: "b", picks });
const toA = (...picks: number[]): Step => ({ deliver: "a", picks });
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

/** Orderings on an answered session; indexes count every message a side sent in the scenario. */
const orderings: Array<{ name: string; steps: Step[]; fails?: Record<number, string> }> = [
  { name: "in order", steps: [sendA(3), toB(0, 1, 2)] },
  { name: "reversed", steps: [sendA(4), toB(3, 2, 1, 0)] },
  {
    name: "interleaved with DH steps and late old-chain messages",
    steps: [sendA(2), toB(1), sendB(2), toA(1), sendA(2), toB(3, 0), sendB(1), toA(2, 0), toB(2)],
  },
  { name: "gap of 199", steps: [sendA(200), toB(199), toB(...range(0, 199))] },
  { name: "gap of 200", steps: [sendA(201), toB(200), toB(...range(0, 200))] },
  {
    name: "gap of 201 fails, then in order",
    steps: [sendA(202), toB(201), toB(...range(0, 202))],
    fails: { 201: "too many skipped" },
  },
];

async function runOrdering(steps: Step[], expectedFailures: Record<number, string> = {}) {
  const { a, b } = await answeredPair();
  const sent: Record<"a" | "b", Sent[]> = { a: [], b: [] };
  const delivered: Array<[FakeDevice, string, FakeDevice, Sent]> = [];
  const failures: Record<number, string> = { ...expectedFailures };
  for (const step of steps) {
    if ("send" in step) {
      const [device, key] = step.send === "a" ? [a, AB] : [b, BA];
      for (let i = 0; i < step.count; i++)
        sent[step.send].push(await send(device, key, `${step.send}${sent[step.send].length}`));
      continue;
    }
    const [to, key, from, list] = step.deliver === "b" ? [b, BA, a, sent.a] : [a, AB, b, sent.b];
    for (const pick of step.picks) {
      const message = list[pick] as Sent;
      const failure = step.deliver === "b" ? failures[pick] : undefined;
      if (failure) {
        const before = to.store.get(stateKey(key));
        await expect(receive(to, key, from, message)).rejects.toThrow(failure);
        expect(to.store.get(stateKey(key))).toBe(before);
        delete failures[pick];
        continue;
      }
      expect(await receive(to, key, from, message)).toBe(message.text);
      delivered.push([to, key, from, message]);
    }
  }
  // Every opened message fails a second time and leaves the session untouched.
  for (const [to, key, from, message] of delivered) {
    const before = to.store.get(stateKey(key));
    await expect(receive(to, key, from, message)).rejects.toThrow();
    expect(to.store.get(stateKey(key))).toBe(before);
  }
}

describe("message orderings between two devices", () => {
  for (const { name, steps, fails } of orderings) {
    it(name, () => runOrdering(steps, fails));
  }

  it("a duplicate fails with replayed message", async () => {
    const { a, b } = await answeredPair();
    const first = await send(a, AB, "x");
    const second = await send(a, AB, "y");
    await receive(b, BA, a, second);
    await receive(b, BA, a, first);
    await expect(receive(b, BA, a, second)).rejects.toThrow("replayed message");
    await expect(receive(b, BA, a, first)).rejects.toThrow("replayed message");
  });

  it("2,001 skipped keys keep the newest 2,000", async () => {
    const { a, b } = await answeredPair();
    const skippedFirst: Sent[] = [];
    for (let chain = 0; chain < 11; chain++) {
      const count = chain < 10 ? 201 : 2;
      const messages: Sent[] = [];
      for (let i = 0; i < count; i++) messages.push(await send(a, AB, `c${chain}m${i}`));
      skippedFirst.push(messages[0] as Sent, messages[1] as Sent);
      expect(await receive(b, BA, a, messages[count - 1] as Sent)).toBe(`c${chain}m${count - 1}`);
      expect(await receive(a, AB, b, await send(b, BA, "ack"))).toBe("ack");
    }
    expect(Object.keys(readState(b, BA).skipped)).toHaveLength(2000);
    const [oldest, secondOldest] = skippedFirst as [Sent, Sent];
    await expect(receive(b, BA, a, oldest)).rejects.toThrow();
    expect(await receive(b, BA, a, secondOldest)).toBe("c0m1");
  });
});

describe("header binding and malformed headers", () => {
  it("a tampered header in the binding form fails and changes nothing", async () => {
    const { a, b } = await answeredPair();
    const message = await send(a, AB, "x");
    const other = toBase64(
      fromCanonicalBase64(message.header.dh).map((byte, i) => (i === 0 ? byte ^ 1 : byte)),
    );
    const before = b.store.get(stateKey(BA));
    for (const header of [
      { ...message.header, pn: message.header.pn + 1 },
      { ...message.header, n: message.header.n + 1 },
      { ...message.header, dh: other },
    ]) {
      await expect(receive(b, BA, a, { ...message, header })).rejects.toThrow();
      expect(b.store.get(stateKey(BA))).toBe(before);
    }
    const { v: _dropped, ...unbound } = message.header;
    await expect(receive(b, BA, a, { ...message, header: unbound })).rejects.toThrow(
      "ratchet downgrade rejected",
    );
    expect(await receive(b, BA, a, message)).toBe("x");
  });

  it("a session without binding switches to it after a bound message", async () => {
    const { a, b } = await answeredPair({ caps: [] });
    const state = readState(a, AB);
    a.store.set(stateKey(AB), JSON.stringify({ ...state, adV2: true }));
    expect(await receive(b, BA, a, await send(a, AB, "bound"))).toBe("bound");
    expect(readState(b, BA).adV2).toBe(true);
  });

  it("rejects invalid headers", async () => {
    const { a, b } = await answeredPair();
    const message = await send(a, AB, "x");
    for (const headerText of [
      JSON.stringify({ ...message.header, n: 1_000_000 }),
      JSON.stringify({ ...message.header, pn: -1 }),
      JSON.stringify({ ...message.header, n: 1.5 }),
      JSON.stringify({ ...message.header, v: 3 }),
      JSON.stringify({ ...message.header, dh: "" }),
      "[]",
      "null",
      "{",
    ]) {
      await expect(
        b.ratchet.ratchetDecrypt(BA, a.identity.publicKey, message.ciphertext, headerText),
      ).rejects.toThrow("bad ratchet header");
    }
  });

  it("encryption needs a session", async () => {
    const a = createFakeDevice();
    await expect(a.ratchet.ratchetEncrypt("dev:none", "x")).rejects.toThrow("no send chain");
  });

  it("concurrent operations on one session never interleave", async () => {
    const { a, b } = await answeredPair();
    const messages = await Promise.all(range(0, 5).map((i) => send(a, AB, `m${i}`)));
    expect(messages.map((m) => m.header.n)).toEqual([0, 1, 2, 3, 4]);
    const opened = await Promise.all(messages.map((m) => receive(b, BA, a, m)));
    expect(opened).toEqual(["m0", "m1", "m2", "m3", "m4"]);
  });
});

describe("a session restored from a backup", () => {
  it("never sends on its restored chain, still opens what arrives, and sends again after the peer's next step", async () => {
    const { a, b } = await answeredPair();
    const taken = Object.fromEntries(
      [...a.store.map].filter(([key]) => key.startsWith("brontavel.ratchet.")),
    );
    const used = await send(a, AB, "after the backup");
    expect(await receive(b, BA, a, used)).toBe("after the backup");
    for (const [key, value] of Object.entries(markRestoredSessions(taken))) a.store.set(key, value);

    expect(a.ratchet.hasSession(AB)).toBe(false);
    await expect(send(a, AB, "again")).rejects.toThrow("no send chain");
    // B still answers on the chain A knows; its new ratchet key lets A draw a sending chain of its own.
    expect(await receive(a, AB, b, await send(b, BA, "are you there"))).toBe("are you there");
    expect(a.ratchet.hasSession(AB)).toBe(true);
    const fresh = await send(a, AB, "yes");
    expect(fresh.header.dh).not.toBe(used.header.dh);
    expect(await receive(b, BA, a, fresh)).toBe("yes");
  });
});
