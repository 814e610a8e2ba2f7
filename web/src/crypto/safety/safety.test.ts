import { createHash, randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { safetyFingerprint, safetyLink, safetyNumber } from "./safetyNumber";
import { markSafetyVerified, readSafetyRecord, safetyState } from "./safetyState";
import { scanMatchesSafety, scannedSafetyFingerprint, verifyByScannedCode } from "./scannedSafetyCode";
import {
  conversationSafetyState,
  encryptedConversationNotice,
  secretChatSubtitleKey,
} from "./secretChatHeader";

const key = () => randomBytes(32).toString("base64");
function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  };
}

describe("safety numbers", () => {
  it("are 12 groups of 5 digits, the same from both sides, and change with either key", () => {
    for (let i = 0; i < 20; i++) {
      const a = key();
      const b = key();
      const number = safetyNumber(a, b);
      expect(number).toMatch(/^\d{5}( \d{5}){11}$/);
      expect(safetyNumber(b, a)).toBe(number);
      expect(safetyNumber(key(), b)).not.toBe(number);
      expect(safetyNumber(a, key())).not.toBe(number);
      expect(safetyFingerprint(a, b)).toBe(number.replaceAll(" ", ""));
    }
  });

  it("orders the keys as texts, then hashes the decoded bytes and keeps the leading 60 decimal digits", () => {
    // "+" sorts before "A" as text but decodes to a larger byte: the order must follow the texts.
    const a = `+${"A".repeat(42)}=`;
    const b = `A${"A".repeat(42)}=`;
    const digest = createHash("sha256")
      .update(Buffer.concat([Buffer.from(a, "base64"), Buffer.from(b, "base64")]))
      .digest("hex");
    const expected = BigInt(`0x${digest}`).toString().padStart(60, "0").slice(0, 60);
    expect(safetyFingerprint(b, a)).toBe(expected);
  });

  it("links the fingerprint without white space", () => {
    expect(safetyLink("12345 67890\n11111")).toBe("zelk://safety?fp=123456789011111");
  });
});

describe("verification state", () => {
  it("remembers the first number, reports a change until verified again, and keeps the new number", () => {
    const storage = memoryStorage();
    const own = key();
    const peer = key();
    expect(safetyState("c1", own, peer, storage)).toBe("none");
    expect(readSafetyRecord(storage, "c1")).toEqual({ fp: safetyFingerprint(own, peer), verified: false });

    markSafetyVerified("c1", own, peer, storage);
    expect(safetyState("c1", own, peer, storage)).toBe("verified");

    const newPeer = key();
    expect(safetyState("c1", own, newPeer, storage)).toBe("changed");
    expect(safetyState("c1", own, newPeer, storage)).toBe("changed");
    markSafetyVerified("c1", own, newPeer, storage);
    expect(safetyState("c1", own, newPeer, storage)).toBe("verified");
    expect(readSafetyRecord(storage, "c1")?.fp).toBe(safetyFingerprint(own, newPeer));
  });

  it("answers none without storing for a missing or unreadable key, and survives failing storage", () => {
    const storage = memoryStorage();
    expect(safetyState("c1", "", key(), storage)).toBe("none");
    expect(safetyState("c1", key(), "not base64!", storage)).toBe("none");
    expect(storage.items.size).toBe(0);
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(safetyState("c1", key(), key(), broken)).toBe("none");
  });
});

describe("scanned codes", () => {
  const own = key();
  const peer = key();
  const fp = safetyFingerprint(own, peer);
  const spaced = safetyNumber(own, peer);

  it.each([
    ["the link of the number", safetyLink(fp), true],
    ["a link whose value has spaces inside", `zelk://safety?fp=${encodeURIComponent(spaced)}`, true],
    ["the link under the n parameter, scheme in capitals", `ZELK://safety?n=${fp}`, true],
    ["a link with an empty host", `zelk:///safety?fp=${fp}`, true],
    ["the bare digits with spaces", spaced, true],
    ["a link for another pair of keys", safetyLink(safetyFingerprint(own, key())), false],
    ["a value of 19 characters", `zelk://safety?fp=${fp.slice(0, 19)}`, false],
    ["another kind of code carrying the number", `zelk://add?fp=${fp}`, false],
    ["another pair's digits", safetyNumber(key(), peer), false],
  ])("%s: %s", (_, text, matches) => {
    expect(scanMatchesSafety(text, fp)).toBe(matches);
  });

  it("reads the fingerprint of a safety code only when it is long enough", () => {
    expect(scannedSafetyFingerprint(`zelk://safety?fp=${"1".repeat(20)}`)).toBe("1".repeat(20));
    expect(scannedSafetyFingerprint(`zelk://safety?fp=${"1".repeat(19)}`)).toBeUndefined();
    expect(scannedSafetyFingerprint("https://example.org/safety?fp=1")).toBeUndefined();
  });

  it("marks the chat verified only for a matching scan", () => {
    const storage = memoryStorage();
    safetyState("c1", own, peer, storage);
    expect(verifyByScannedCode(safetyLink(safetyFingerprint(key(), peer)), "c1", own, peer, storage)).toBe(
      false,
    );
    expect(safetyState("c1", own, peer, storage)).toBe("none");
    expect(verifyByScannedCode(safetyLink(fp), "c1", own, peer, storage)).toBe(true);
    expect(safetyState("c1", own, peer, storage)).toBe("verified");
  });
});

describe("secret-chat header", () => {
  it("computes a state only for secret chats whose peer has a key", () => {
    const storage = memoryStorage();
    const own = key();
    const peer = { identity_pubkey: key() };
    markSafetyVerified("s", own, peer.identity_pubkey, storage);
    markSafetyVerified("d", own, peer.identity_pubkey, storage);
    expect(conversationSafetyState({ id: "s", type: "secret", peer }, own, storage)).toBe("verified");
    expect(conversationSafetyState({ id: "d", type: "direct", peer }, own, storage)).toBe("none");
    expect(conversationSafetyState({ id: "s", type: "secret", peer: {} }, own, storage)).toBe("none");
  });

  it.each([
    ["verified", "secret.subtitleVerified"],
    ["changed", "secret.subtitleChanged"],
    ["none", "secret.subtitle"],
  ] as const)("subtitles a %s chat with %s", (state, subtitle) => {
    expect(secretChatSubtitleKey(state)).toBe(subtitle);
  });

  it("puts the change notice first, then the group or secret-chat notice", () => {
    expect(encryptedConversationNotice({ id: "g", type: "group" }, "changed")).toEqual({
      key: "safety.changed",
    });
    expect(encryptedConversationNotice({ id: "g", type: "group" }, "none")).toEqual({
      text: "Bu grubun mesajları uçtan uca şifrelidir; sunucu okuyamaz.",
    });
    expect(encryptedConversationNotice({ id: "s", type: "secret" }, "verified")).toEqual({
      key: "secret.banner",
    });
  });
});
