import { describe, expect, it, vi } from "vitest";
import { SECRET_KEY_NOT_READY, SECRET_UNREADABLE_NOTICE } from "../envelope/notices";
import { type FakeClient, FakeWorld } from "../envelope/testing/fakeWorld";
import type { EnvelopeConversation } from "../envelope/types";
import type { PrekeyBundle } from "../ratchet/types";
import { nobleBackend } from "../ratchet/x25519";
import { createLegacyForms } from "./legacyForms";

/** Alice and Bob, whose devices cannot take per-device envelopes; both with the older forms plugged in. */
function olderPathWorld() {
  const world = new FakeWorld();
  const bundleFetches: string[] = [];
  const plug = (client: FakeClient) => {
    const forms = createLegacyForms({
      ratchet: client.deps.ratchet as Parameters<typeof createLegacyForms>[0]["ratchet"],
      ownIdentity: async () => client.device.identity,
      x25519: nobleBackend,
      randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
      fetchBundle: async (_session, userId) => {
        bundleFetches.push(userId);
        await Promise.resolve();
        const peer = world.clients.find((other) => other.userId === userId);
        return peer && ({ ...peer.device.bundle(), device_id: peer.deviceId } as PrekeyBundle);
      },
      fetchDeviceKeys: client.deps.fetchDeviceKeys,
      verifyDeviceBinding: (session, userId, record) =>
        client.deps.verifyDeviceBinding(session, userId, record as never),
      isCurrentSession: () => client.current,
    });
    client.deps.legacy = forms.forms;
    return forms;
  };
  const alice = world.addClient("alice", "a1");
  const bob = world.addClient("bob", "b1");
  const aliceForms = plug(alice);
  plug(bob);
  const keys = world.sealKeys({ v2: () => false });
  const fromAlice = world.secretChat("chat", "bob", keys);
  const fromBob = world.secretChat("chat", "alice", keys);
  return { world, alice, bob, aliceForms, fromAlice, fromBob, bundleFetches };
}

async function send(world: FakeWorld, from: FakeClient, conversation: EnvelopeConversation, text: string) {
  const sealed = await from.envelopes.sealForConversation(text, conversation, from.session);
  return world.message(from, conversation.id, {
    body: sealed.body,
    ciphertext: sealed.ciphertext ?? null,
    ratchet_header: sealed.ratchet_header ?? null,
  });
}

describe("per-conversation sessions of secret chats", () => {
  it("a peer without per-device envelopes is reached over the conversation's ratchet, both ways", async () => {
    const { world, alice, bob, fromAlice, fromBob } = olderPathWorld();
    const first = await send(world, alice, fromAlice, "merhaba");
    expect(alice.initiated).toEqual(["chat"]);
    expect(first.body).toBe("");
    expect(JSON.parse(first.ratchet_header as string)).toMatchObject({ n: 0, v: 2, spk_id: 1 });
    expect((await bob.envelopes.openMessage(first, bob.session, fromBob)).body).toBe("merhaba");

    const reply = await send(world, bob, fromBob, "selam");
    expect(bob.initiated).toEqual([]);
    expect(reply.ratchet_header).toBeTruthy();
    expect((await alice.envelopes.openMessage(reply, alice.session, fromAlice)).body).toBe("selam");
  });

  it("sets a session up once for calls that overlap, and again in a new connection scope only when missing", async () => {
    const { alice, aliceForms, fromAlice, bundleFetches } = olderPathWorld();
    await Promise.all([
      aliceForms.ensureConversationSession(alice.session, fromAlice),
      aliceForms.ensureConversationSession(alice.session, fromAlice),
    ]);
    expect(bundleFetches).toEqual(["bob"]);
    expect(alice.initiated).toEqual(["chat"]);
    aliceForms.renewConnectionScope();
    await aliceForms.ensureConversationSession(alice.session, fromAlice);
    expect(bundleFetches).toEqual(["bob"]);
  });

  it("leaves no session when the scope or the session changes during set-up", async () => {
    const { alice, aliceForms, fromAlice } = olderPathWorld();
    const running = aliceForms.ensureConversationSession(alice.session, fromAlice);
    aliceForms.renewConnectionScope();
    await running;
    alice.current = false;
    await aliceForms.ensureConversationSession(alice.session, fromAlice);
    expect(alice.initiated).toEqual([]);
  });

  it("refuses a key the log contradicts: no session, no static seal", async () => {
    const { world, alice, fromAlice } = olderPathWorld();
    const checked = vi.fn((_record: unknown) => false);
    world.bindingOk = checked;
    await expect(send(world, alice, fromAlice, "gizli")).rejects.toThrow(SECRET_KEY_NOT_READY);
    expect(alice.initiated).toEqual([]);
    expect(checked).toHaveBeenCalledWith(expect.objectContaining({ device_id: "b1" }));
  });

  it.each([
    ["the first message of the conversation's session", "session"],
    ["a static seal", "seal"],
  ] as const)("does not open %s from a device the log refuses", async (_, form) => {
    const { world, alice, bob, aliceForms, fromAlice, fromBob } = olderPathWorld();
    const message =
      form === "session"
        ? await send(world, alice, fromAlice, "merhaba")
        : world.message(alice, "chat", {
            body: await aliceForms.sealStatic("merhaba", fromAlice, alice.session),
          });
    expect(message.body || message.ratchet_header).toBeTruthy();
    // The service lists Alice's key; the log answers otherwise for her device.
    world.bindingOk = (record) => record.device_id !== "a1";
    expect((await bob.envelopes.openMessage(message, bob.session, fromBob)).body).toBe(
      SECRET_UNREADABLE_NOTICE,
    );
    expect(bob.deps.ratchet.hasSession("chat")).toBe(false);

    world.bindingOk = () => true;
    expect((await bob.envelopes.openMessage(message, bob.session, fromBob)).body).toBe("merhaba");
  });

  it("does nothing for conversations that are not one-to-one secret chats", async () => {
    const { alice, aliceForms, fromAlice, bundleFetches } = olderPathWorld();
    const cases: EnvelopeConversation[] = [
      { ...fromAlice, type: "direct" },
      { ...fromAlice, peer: null },
      { id: "g", type: "group", encrypted: true, members: [{ id: "bob" }] },
    ];
    for (const conversation of cases) await aliceForms.ensureConversationSession(alice.session, conversation);
    expect(bundleFetches).toEqual([]);
  });
});
