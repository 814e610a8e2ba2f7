import { describe, expect, it } from "vitest";
import {
  type ChatType,
  chooseChatType,
  DEFAULT_SECRET_KEY,
  mirrorDefaultSecret,
  readDefaultSecret,
} from "./chatType";

const withKey = { id: "bob", identity_pubkey: "a2V5" };
const withoutKey = { id: "bob", identity_pubkey: null };
const secretWithBob = { type: "secret", peer: { id: "bob" } };
const directWithBob = { type: "direct", peer: { id: "bob" } };
const secretWithCarol = { type: "secret", peer: { id: "carol" } };

describe("type of a new chat", () => {
  it.each<[string, typeof withKey | typeof withoutKey, object[], boolean, ChatType]>([
    ["preference on, peer with a key", withKey, [], true, "secret"],
    ["preference off, peer with a key", withKey, [], false, "direct"],
    ["preference on, peer without a key", withoutKey, [], true, "direct"],
    ["existing secret chat, preference off", withKey, [directWithBob, secretWithBob], false, "secret"],
    ["existing direct chat, preference on", withKey, [directWithBob], true, "direct"],
    ["a secret chat with someone else only", withKey, [secretWithCarol], false, "direct"],
    ["existing secret chat, peer without a key now", withoutKey, [secretWithBob], false, "secret"],
  ])("%s", (_name, user, existing, preference, expected) => {
    expect(chooseChatType(user, existing as never, preference)).toBe(expected);
  });
});

describe("default-secret preference", () => {
  const storage = (initial?: string) => {
    const values = new Map<string, string>(initial === undefined ? [] : [[DEFAULT_SECRET_KEY, initial]]);
    return {
      values,
      getItem: (key: string) => values.get(key) ?? null,
      setItem: (key: string, value: string) => void values.set(key, value),
    };
  };

  it.each([
    [undefined, true],
    ["0", false],
    ["1", true],
    ["false", true],
  ])("stored %s reads as %s", (stored, expected) => {
    expect(readDefaultSecret(storage(stored))).toBe(expected);
  });

  it("mirrors only a boolean from the privacy record", () => {
    const store = storage("1");
    mirrorDefaultSecret({ default_secret_chats: false }, store);
    expect(store.values.get(DEFAULT_SECRET_KEY)).toBe("0");
    for (const privacy of [{ default_secret_chats: "true" }, {}, null, undefined]) {
      mirrorDefaultSecret(privacy, store);
    }
    expect(readDefaultSecret(store)).toBe(false);
    mirrorDefaultSecret({ default_secret_chats: true }, store);
    expect(store.values.get(DEFAULT_SECRET_KEY)).toBe("1");
  });

  it("a storage that refuses reads as on and writes nothing", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(readDefaultSecret(broken)).toBe(true);
    expect(() => mirrorDefaultSecret({ default_secret_chats: false }, broken)).not.toThrow();
  });
});
