import { describe, expect, it, vi } from "vitest";
import { fromCanonicalBase64, fromUtf8, toBase64, utf8 } from "../../bytes";
import {
  DEVICE_COUNT_INVALID,
  DEVICE_SESSION_NOT_READY,
  MESSAGE_TOO_LARGE,
  parseDeviceEnvelope,
} from "./deviceEnvelope";
import { SenderMismatchError } from "./errors";
import {
  BEFORE_DEVICE_LINKED_NOTICE,
  DELETED_NOTICE,
  GROUP_DEVICE_NOT_READY,
  GROUP_KEY_MISSING_NOTICE,
  LOADING_NOTICE,
  OLD_DEVICE_SEAL_NOTICE,
  SECRET_KEY_NOT_READY,
  SECRET_UNREADABLE_NOTICE,
  SENDER_UNVERIFIED_NOTICE,
} from "./notices";
import { senderKeyCheck } from "./senderKeyCheck";
import { FakeWorld } from "./testing/fakeWorld";
import type { EnvelopeConversation } from "./types";

function entriesOf(ciphertext: string | null | undefined) {
  return Object.keys(parseDeviceEnvelope(ciphertext)?.t ?? {});
}

function reencode(ciphertext: string, change: (envelope: Record<string, unknown>) => void): string {
  const envelope = JSON.parse(fromUtf8(fromCanonicalBase64(ciphertext.slice(5))));
  change(envelope);
  return `WSv2.${toBase64(utf8(JSON.stringify(envelope)))}`;
}

describe("per-device secret chat", () => {
  it("seals for the peer device and this user's other devices, each opens once then from history", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const a2 = world.addClient("alice", "a2");
    const b1 = world.addClient("bob", "b1");
    const fromAlice = world.secretChat("chat", "bob");
    const fromBob = world.secretChat("chat", "alice");

    const message = await world.send(a1, fromAlice, "merhaba");
    expect(message.body).toBe("");
    expect(entriesOf(message.ciphertext)).toEqual(["a2", "b1"]);

    for (const reader of [b1, a2]) {
      const view = reader === b1 ? fromBob : fromAlice;
      expect((await reader.envelopes.openMessage(message, reader.session, view)).body).toBe("merhaba");
      // The second opening comes from the history: the ratchet would refuse a replay.
      expect((await reader.envelopes.openMessage(message, reader.session, view)).body).toBe("merhaba");
      reader.history.entries.clear();
      expect((await reader.envelopes.openMessage(message, reader.session, view)).body).toBe(
        SECRET_UNREADABLE_NOTICE,
      );
    }

    const reply = await world.send(b1, fromBob, "selam");
    expect(entriesOf(reply.ciphertext)).toEqual(["a1", "a2"]);
    expect((await a1.envelopes.openMessage(reply, a1.session, fromAlice)).body).toBe("selam");
    expect((await a2.envelopes.openMessage(reply, a2.session, fromAlice)).body).toBe("selam");
  });

  it("a device that was linked later sees the notice for older messages and opens newer ones", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    world.addClient("bob", "b1");
    const early = await world.send(a1, world.secretChat("chat", "bob"), "önce");
    const b2 = world.addClient("bob", "b2");
    world.clock += 30_000;
    const late = await world.send(a1, world.secretChat("chat", "bob"), "sonra");
    const view = world.secretChat("chat", "alice");
    expect((await b2.envelopes.openMessage(early, b2.session, view)).body).toBe(BEFORE_DEVICE_LINKED_NOTICE);
    expect((await b2.envelopes.openMessage(late, b2.session, view)).body).toBe("sonra");
  });

  it("falls back to the older forms when the peer's device cannot take per-device envelopes", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    world.addClient("bob", "b1");
    const chat = world.secretChat("chat", "bob", world.sealKeys({ v2: (client) => client.userId !== "bob" }));
    await expect(a1.envelopes.sealForConversation("x", chat, a1.session)).rejects.toThrow(
      SECRET_KEY_NOT_READY,
    );

    const legacySeal = vi.fn(async () => ({ body: "", ciphertext: "WSv1.legacy" }));
    const withLegacy = world.addClient("alice", "a3", {
      legacy: { seal: legacySeal, openStatic: vi.fn(), openSecretV1: vi.fn(), vouchSender: vi.fn() },
    });
    expect(await withLegacy.envelopes.sealForConversation("x", chat, withLegacy.session)).toEqual({
      body: "",
      ciphertext: "WSv1.legacy",
    });
    expect(legacySeal).toHaveBeenCalledWith("x", chat, withLegacy.session);
  });

  it("cloud conversations pass through; encrypted groups need the group form", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    world.addClient("bob", "b1");
    const direct: EnvelopeConversation = { id: "d", type: "direct", peer: { id: "bob" } };
    expect(await a1.envelopes.sealForConversation("açık", direct, a1.session)).toEqual({ body: "açık" });
    expect(await a1.envelopes.sealForConversation("açık", undefined, a1.session)).toEqual({ body: "açık" });
    const group = world.encryptedGroup("g", ["alice", "bob"]);
    await expect(a1.envelopes.sealForConversation("x", group, a1.session)).rejects.toThrow(
      GROUP_DEVICE_NOT_READY,
    );
  });
});

describe("sealDeviceEnvelope limits", () => {
  it("refuses bad device counts, missing sessions and oversized envelopes", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    await world.send(a1, world.secretChat("chat", "bob"), "kur");
    const key = a1.device.identity.publicKey;
    const seal = (text: string, ids: string[]) => a1.envelopes.sealDeviceEnvelope(text, "a1", key, ids);
    const thirteen = Array.from({ length: 13 }, (_, i) => `d${i}`);
    await expect(seal("x", thirteen)).rejects.toThrow(DEVICE_COUNT_INVALID);
    await expect(seal("x", ["a1", "a1"])).rejects.toThrow(DEVICE_COUNT_INVALID);
    await expect(seal("x", ["b1", "zz"])).rejects.toThrow(DEVICE_SESSION_NOT_READY);
    await expect(seal("x".repeat(70_000), ["b1"])).rejects.toThrow(MESSAGE_TOO_LARGE);
    const text = await seal("y".repeat(50_000), ["b1", "b1", "a1"]);
    expect(entriesOf(text)).toEqual(["b1"]);
    expect(b1.deviceId).toBe("b1");
  });

  it("a text too large for the envelope fails before the first message uses up the set-up fields", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const chat = world.secretChat("chat", "bob");
    await a1.envelopes.ensureDeviceSessions(a1.session, chat);
    await expect(a1.envelopes.sealForConversation("x".repeat(70_000), chat, a1.session)).rejects.toThrow(
      MESSAGE_TOO_LARGE,
    );
    const message = await world.send(a1, chat, "küçük");
    expect(parseDeviceEnvelope(message.ciphertext)?.t.b1?.h.spk_id).toBe(1);
    expect(
      (await b1.envelopes.openMessage(message, b1.session, world.secretChat("chat", "alice"))).body,
    ).toBe("küçük");
  });

  it("parses only well-formed envelopes within the length limit", () => {
    const valid = { v: 2, f: "a1", k: "key", t: {} };
    const wrap = (value: unknown) => `WSv2.${toBase64(utf8(JSON.stringify(value)))}`;
    expect(parseDeviceEnvelope(wrap(valid))).toEqual(valid);
    for (const bad of [
      wrap({ ...valid, v: 1 }),
      wrap({ ...valid, f: 5 }),
      wrap({ ...valid, k: null }),
      wrap({ ...valid, t: null }),
      wrap("text"),
      `WSv2.${toBase64(new Uint8Array([0xff, 0xfe]))}`,
      "WSv2.%%%",
      `WSv1.${wrap(valid).slice(5)}`,
      `WSv2.${"A".repeat(225_280)}`,
      42,
    ]) {
      expect(parseDeviceEnvelope(bad)).toBeUndefined();
    }
  });
});

describe("sender checks", () => {
  it("a member cannot open a session under another user's device", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const mallory = world.addClient("mallory", "m1");
    const group = world.encryptedGroup("g", ["alice", "bob", "mallory"]);
    world.conversations.set("g", group);
    // Mallory sets up her own session with b1, then presents it as coming from a1.
    await mallory.envelopes.ensureDeviceSessions(mallory.session, group);
    const forged = await mallory.envelopes.sealDeviceEnvelope(
      "ben alice",
      "m1",
      mallory.device.identity.publicKey,
      ["b1"],
    );
    const asA1 = reencode(forged, (envelope) => {
      envelope.f = "a1";
    });
    const opened = await b1.envelopes.openMessage(
      world.message(mallory, "g", { ciphertext: asA1 }),
      b1.session,
      group,
    );
    expect(opened.body).toBe(SECRET_UNREADABLE_NOTICE);
    expect(b1.device.ratchet.hasSession("dev:a1")).toBe(false);
    expect(b1.device.prekeys().oneTime).toHaveLength(5);

    // Alice herself still gets through; Mallory under her own device too.
    await a1.envelopes.ensureDeviceSessions(a1.session, group);
    const genuine = await a1.envelopes.sealDeviceEnvelope("ben alice", "a1", a1.device.identity.publicKey, [
      "b1",
    ]);
    expect(
      (await b1.envelopes.openMessage(world.message(a1, "g", { ciphertext: genuine }), b1.session, group))
        .body,
    ).toBe("ben alice");
    expect(
      (await b1.envelopes.openMessage(world.message(mallory, "g", { ciphertext: forged }), b1.session, group))
        .body,
    ).toBe("ben alice");
  });

  it("a first message whose key is not listed for the sender sets up nothing", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const message = await world.send(a1, world.secretChat("chat", "bob"), "x");
    const stale = world.secretChat("chat", "alice");
    for (const key of stale.seal_keys ?? []) if (key.device_id === "a1") key.identity_pubkey = "b3RoZXI=";
    world.conversations.set(
      "chat",
      structuredClone({ id: "chat", type: "secret", seal_keys: stale.seal_keys }),
    );
    expect((await b1.envelopes.openMessage(message, b1.session, stale)).body).toBe(SECRET_UNREADABLE_NOTICE);
    expect(b1.device.ratchet.hasSession("dev:a1")).toBe(false);
  });

  it("a message without a sender id is never opened", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const view = world.secretChat("chat", "alice");
    const message = await world.send(a1, world.secretChat("chat", "bob"), "x");
    const anonymous = { ...message, sender_id: "" };
    expect((await b1.envelopes.openMessage(anonymous, b1.session, view)).body).toBe(SENDER_UNVERIFIED_NOTICE);
    expect(b1.device.ratchet.hasSession("dev:a1")).toBe(false);
    await expect(b1.envelopes.openDeviceEnvelope(message.ciphertext as string, "b1")).rejects.toThrow(
      "sender key mismatch",
    );
    expect((await b1.envelopes.openMessage(message, b1.session, view)).body).toBe("x");
  });

  it("senderKeyCheck accepts the sender's listed keys only", () => {
    const conversation: EnvelopeConversation = {
      id: "c",
      type: "group",
      encrypted: true,
      peer: { id: "p", identity_pubkey: "P" },
      members: [{ id: "m", identity_pubkey: "M" }],
      seal_keys: [{ user_id: "s", device_id: "s1", identity_pubkey: "S", live: true, v2: true }],
    };
    const cases: Array<[sender: string, key: string, device: string | undefined, accepted: boolean]> = [
      ["s", "S", undefined, true],
      ["s", "S", "s1", true],
      ["s", "S", "s2", false],
      ["s", "M", undefined, false],
      ["p", "P", undefined, true],
      ["p", "P", "p1", false],
      ["m", "M", undefined, true],
      ["me", "OWN", undefined, true],
      ["me", "S", undefined, false],
      ["s", "", undefined, false],
    ];
    for (const [sender, key, device, accepted] of cases) {
      expect(senderKeyCheck(conversation, "me", sender, "OWN")?.(key, device)).toBe(accepted);
    }
    expect(senderKeyCheck(conversation, "me", "")).toBeUndefined();
  });
});

describe("openMessage notices", () => {
  it("shows the fixed notices and passes other messages through", async () => {
    const world = new FakeWorld();
    const b1 = world.addClient("bob", "b1");
    const secret = world.secretChat("chat", "alice");
    const cloud: EnvelopeConversation = { id: "chat", type: "direct" };
    b1.history.put("bob", "chat", { messageId: "gone" }, "eski");
    const cases: Array<[fields: Record<string, unknown>, conversation: EnvelopeConversation, body: string]> =
      [
        [{ id: "gone", deleted_at: "2024-01-01T00:00:00Z", body: "x" }, secret, DELETED_NOTICE],
        [{ body: "SRv1.abc" }, secret, LOADING_NOTICE],
        [{ ciphertext: "SRv1.abc" }, secret, LOADING_NOTICE],
        [{ ciphertext: "WSg1.abc" }, secret, GROUP_KEY_MISSING_NOTICE],
        [{ body: "WSv1.abc" }, secret, SECRET_UNREADABLE_NOTICE],
        [{ body: "WSv1G.abc" }, cloud, OLD_DEVICE_SEAL_NOTICE],
        [{ ciphertext: "WSv2.abc" }, secret, SECRET_UNREADABLE_NOTICE],
        [{ ciphertext: "bm90IGEgcmF0Y2hldA==", ratchet_header: "{}" }, secret, SECRET_UNREADABLE_NOTICE],
        [{ body: "düz metin" }, cloud, "düz metin"],
        [{ body: "düz metin" }, secret, "düz metin"],
      ];
    for (const [fields, conversation, body] of cases) {
      const message = world.message(b1, "chat", { sender_id: "alice", ...fields });
      expect((await b1.envelopes.openMessage(message, b1.session, conversation)).body).toBe(body);
    }
    expect(b1.history.get("bob", "chat", { messageId: "gone" })).toBeUndefined();
  });

  it("maps the older forms' sender mismatch to its notice", async () => {
    const world = new FakeWorld();
    const openStatic = vi.fn(async () => {
      throw new SenderMismatchError();
    });
    const b1 = world.addClient("bob", "b1", {
      legacy: { seal: vi.fn(), openStatic, openSecretV1: vi.fn(), vouchSender: async () => true },
    });
    const message = world.message(b1, "chat", { sender_id: "alice", ciphertext: "WSv1G.abc" });
    const opened = await b1.envelopes.openMessage(message, b1.session, world.secretChat("chat", "alice"));
    expect(opened.body).toBe(SENDER_UNVERIFIED_NOTICE);
  });
});

describe("device sessions and member keys", () => {
  it("refreshes member keys at most every 2 s for groups and 30 s otherwise", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    world.addClient("bob", "b1");
    const group: EnvelopeConversation = { id: "g", type: "group", encrypted: true, members: [] };
    const chat = world.secretChat("chat", "bob");
    world.conversations.set("g", { ...group, seal_keys: world.sealKeys() });
    const steps: Array<[conversation: EnvelopeConversation, advanceMs: number, fetches: number]> = [
      [group, 0, 1],
      [group, 1_999, 1],
      [group, 1, 2],
      [chat, 0, 3],
      [chat, 29_999, 3],
      [chat, 1, 4],
    ];
    for (const [conversation, advanceMs, fetches] of steps) {
      world.clock += advanceMs;
      const before = world.conversationFetches;
      const refreshed = await a1.envelopes.refreshSealKeys(a1.session, conversation);
      expect(world.conversationFetches).toBe(fetches);
      if (fetches > before) expect(refreshed.seal_keys).toHaveLength(2);
      else expect(refreshed).toBe(conversation);
    }
  });

  it("sets up nothing when the binding check fails or the session changed", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    world.addClient("bob", "b1");
    const chat = world.secretChat("chat", "bob");
    world.bindingOk = () => false;
    expect(await a1.envelopes.ensureDeviceSessions(a1.session, chat)).toBeUndefined();
    world.bindingOk = () => true;
    a1.current = false;
    expect(await a1.envelopes.ensureDeviceSessions(a1.session, chat)).toBeUndefined();
    expect(a1.initiated).toEqual([]);
    a1.current = true;
    expect(await a1.envelopes.ensureDeviceSessions(a1.session, chat)).toEqual(["b1"]);
  });

  it("two seals that need the same device initiate its session once", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const chat = world.secretChat("chat", "bob");
    const group = world.encryptedGroup("g", ["alice", "bob"]);
    const [first, second] = await Promise.all([
      a1.envelopes.ensureDeviceSessions(a1.session, chat),
      a1.envelopes.ensureDeviceSessions(a1.session, group),
    ]);
    expect(first).toEqual(["b1"]);
    expect(second).toEqual(["b1"]);
    expect(a1.initiated).toEqual(["dev:b1"]);
    const message = await world.send(a1, chat, "tek oturum");
    expect(
      (await b1.envelopes.openMessage(message, b1.session, world.secretChat("chat", "alice"))).body,
    ).toBe("tek oturum");
  });

  it("devices that start at the same time settle on one session", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    const fromAlice = world.secretChat("chat", "bob");
    const fromBob = world.secretChat("chat", "alice");
    const [m1, m2] = await Promise.all([world.send(a1, fromAlice, "a-1"), world.send(b1, fromBob, "b-1")]);
    expect((await b1.envelopes.openMessage(m1, b1.session, fromBob)).body).toBe("a-1");
    // a1 sorts first and keeps its own session, so b1's first message is lost.
    expect((await a1.envelopes.openMessage(m2, a1.session, fromAlice)).body).toBe(SECRET_UNREADABLE_NOTICE);
    for (let round = 0; round < 3; round++) {
      const fromB = await world.send(b1, fromBob, `b${round}`);
      expect((await a1.envelopes.openMessage(fromB, a1.session, fromAlice)).body).toBe(`b${round}`);
      const fromA = await world.send(a1, fromAlice, `a${round}`);
      expect((await b1.envelopes.openMessage(fromA, b1.session, fromBob)).body).toBe(`a${round}`);
    }
  });
});
