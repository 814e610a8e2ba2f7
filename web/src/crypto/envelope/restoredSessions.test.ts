import { describe, expect, it } from "vitest";
import { RATCHET_PREFIX } from "../../vault/vaultedKeys";
import { markRestoredSessions } from "../ratchet/restoredSessions";
import { parseDeviceEnvelope } from "./deviceEnvelope";
import { type FakeClient, FakeWorld } from "./testing/fakeWorld";
import type { EnvelopeMessage } from "./types";

/** The ratchet entries of a device's store, as a backup holds them. */
function backupOf(client: FakeClient): Record<string, string> {
  return Object.fromEntries([...client.device.store.map].filter(([key]) => key.startsWith(RATCHET_PREFIX)));
}

/** Restores a backup into a device as the restore does: key material replaced, sessions marked. */
function restoreInto(client: FakeClient, backup: Record<string, string>, identityFrom: FakeClient): void {
  for (const key of [...client.device.store.map.keys()]) {
    if (key.startsWith(RATCHET_PREFIX)) client.device.store.remove(key);
  }
  for (const [key, value] of Object.entries(markRestoredSessions(backup)))
    client.device.store.set(key, value);
  Object.assign(client.device.identity, identityFrom.device.identity);
}

const headerFor = (message: EnvelopeMessage, deviceId: string) =>
  parseDeviceEnvelope(message.ciphertext)?.t[deviceId]?.h;

describe("sending after a backup restore", () => {
  it("starts a fresh session with each peer device instead of reusing a restored sending chain", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    let fromAlice = world.secretChat("chat", "bob");
    let fromBob = world.secretChat("chat", "alice");
    const sent: EnvelopeMessage[] = [];
    const aliceSends = async (client: FakeClient, text: string) => {
      const message = await world.send(client, fromAlice, text);
      sent.push(message);
      expect((await b1.envelopes.openMessage(message, b1.session, fromBob)).body).toBe(text);
      return message;
    };

    await aliceSends(a1, "bir");
    const reply = await world.send(b1, fromBob, "iki");
    expect((await a1.envelopes.openMessage(reply, a1.session, fromAlice)).body).toBe("iki");
    await aliceSends(a1, "üç");
    const backup = backupOf(a1);
    // The old device goes on using its chain after the backup was taken.
    await aliceSends(a1, "dört");
    await aliceSends(a1, "beş");

    const a3 = world.addClient("alice", "a3");
    restoreInto(a3, backup, a1);
    fromAlice = world.secretChat("chat", "bob");
    fromBob = world.secretChat("chat", "alice");
    a3.initiated.length = 0;
    const first = await aliceSends(a3, "geri geldim");
    expect(a3.initiated).toContain("dev:b1");
    expect(headerFor(first, "b1")?.spk_id).toBeDefined();

    const used = sent.map((message) => headerFor(message, "b1")).map((h) => `${h?.dh}:${h?.n}`);
    expect(new Set(used).size).toBe(used.length);
    const oldKeys = new Set(sent.slice(0, -1).map((message) => headerFor(message, "b1")?.dh));
    expect(oldKeys.has(headerFor(first, "b1")?.dh)).toBe(false);

    // The peer answers on the fresh session, and the restored device reads it.
    const answer = await world.send(b1, fromBob, "hoş geldin");
    expect((await a3.envelopes.openMessage(answer, a3.session, fromAlice)).body).toBe("hoş geldin");
  });

  it("takes a fresh session the peer starts in place of the restored one", async () => {
    const world = new FakeWorld();
    const a1 = world.addClient("alice", "a1");
    const b1 = world.addClient("bob", "b1");
    await world.send(a1, world.secretChat("chat", "bob"), "bir");
    const a3 = world.addClient("alice", "a3");
    restoreInto(a3, backupOf(a1), a1);
    const fromAlice = world.secretChat("chat", "bob");
    const fromBob = world.secretChat("chat", "alice");

    const hello = await world.send(b1, fromBob, "yeni cihazına merhaba");
    expect(headerFor(hello, "a3")?.spk_id).toBeDefined();
    expect((await a3.envelopes.openMessage(hello, a3.session, fromAlice)).body).toBe("yeni cihazına merhaba");
    const back = await world.send(a3, fromAlice, "aldım");
    expect((await b1.envelopes.openMessage(back, b1.session, fromBob)).body).toBe("aldım");
  });
});
