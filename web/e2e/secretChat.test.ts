// Two clients with separate stores exchange secret-chat messages through the local service: per-device
// envelopes over pairwise sessions set up from published bundles that are checked against the log.
import { describe, expect, it } from "vitest";
import type { EnvelopeMessage } from "../src/crypto/envelope/types";
import { SecretChatClient as Client, serviceRequest as request } from "./secretChatClient";

const entryDevices = (message: EnvelopeMessage) => {
  const text = message.ciphertext as string;
  expect(text.startsWith("WSv2.")).toBe(true);
  return Object.keys(JSON.parse(Buffer.from(text.slice(5), "base64").toString("utf8")).t).sort();
};

describe("secret chat between two clients through the local service", () => {
  it("one peer device, then the peer's and the sender's second devices; a later device sees the notice", async () => {
    const a1 = await Client.create("alice");
    const b1 = await Client.create("bob");
    const chat = await a1.secretChatWith(b1);

    const first = await a1.send(chat, "merhaba");
    expect(entryDevices(first)).toEqual([b1.session.device_id]);
    expect(await b1.read(chat)).toEqual(["merhaba"]);
    await b1.send(chat, "selam");
    // The sender has no entry in its own envelope; its runtime keeps its own plaintext.
    expect((await a1.read(chat))[1]).toBe("selam");
    // Both ends checked the other's device against the log and pinned it: the initiator before setting up
    // its session, the receiver before accepting the first message.
    expect(a1.logState.size).toBe(1);
    expect(b1.logState.size).toBe(1);

    const b2 = await b1.linkDevice();
    const a2 = await a1.linkDevice();
    const second = await a1.send(chat, "herkese");
    expect(entryDevices(second)).toEqual(
      [a2.session.device_id, b1.session.device_id, b2.session.device_id].sort(),
    );
    expect(await b1.read(chat)).toEqual(["merhaba", "selam", "herkese"]);
    expect(await b2.read(chat)).toEqual([
      "Bu mesaj, bu cihaz bağlanmadan önce gönderildi",
      "Bu mesaj, bu cihaz bağlanmadan önce gönderildi",
      "herkese",
    ]);
    expect((await a2.read(chat))[2]).toBe("herkese");

    // Opening again comes from the history: the sessions would refuse the same message a second time.
    const sessionsBefore = JSON.stringify(
      [...b1.store].filter(([key]) => key.startsWith("brontavel.ratchet.")),
    );
    expect(await b1.read(chat)).toEqual(["merhaba", "selam", "herkese"]);
    expect(JSON.stringify([...b1.store].filter(([key]) => key.startsWith("brontavel.ratchet.")))).toBe(
      sessionsBefore,
    );

    const reply = await b2.send(chat, "yeni cihazdan");
    expect(entryDevices(reply)).toEqual(
      [a1.session.device_id, a2.session.device_id, b1.session.device_id].sort(),
    );
    expect((await a1.read(chat))[3]).toBe("yeni cihazdan");
    expect((await b1.read(chat))[3]).toBe("yeni cihazdan");
    expect(b2.logState.size).toBe(1);
    expect([a1, a2, b1, b2].flatMap((client) => client.banners)).toEqual([]);
  });

  it("sets up no session with a device the log contradicts", async () => {
    const a1 = await Client.create("alice");
    const b1 = await Client.create("bob");
    const chat = await a1.secretChatWith(b1);
    const { entry } = await request(
      b1.session.access_token,
      "GET",
      `/v1/kt/proof?user=${b1.userId}&device=${b1.session.device_id}`,
    );
    await request(undefined, "POST", "/v1/test/kt/view", { mode: "fork", at: entry.index });
    try {
      await expect(a1.send(chat, "gizli")).rejects.toThrow("Gizli sohbet anahtarı hazır değil");
      expect(a1.banners).toEqual([
        "Anahtar şeffaflık doğrulaması başarısız: bir cihazın anahtarı günlükle çelişiyor, oturum kurulmadı.",
      ]);
    } finally {
      await request(undefined, "POST", "/v1/test/kt/view", { mode: "honest" });
    }
  });

  it("refuses an envelope for 13 devices", async () => {
    const a1 = await Client.create("alice");
    const b1 = await Client.create("bob");
    const chat = await a1.secretChatWith(b1);
    await a1.linkDevice();
    for (let i = 0; i < 10; i++) await b1.linkDevice();
    // 11 of Bob's devices and Alice's second one: 12 entries.
    expect(entryDevices(await a1.send(chat, "on iki"))).toHaveLength(12);
    await b1.linkDevice();
    await expect(a1.send(chat, "on üç")).rejects.toThrow("Cihaz sayısı geçersiz");
  });
});
