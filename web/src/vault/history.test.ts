import { describe, expect, it } from "vitest";
import { createHistory, type HistoryEntry, type HistoryKeyValue } from "./history";
import { mergeHistoryRecords } from "./legacyHistory";

const NOW = Date.parse("2026-03-01T12:00:00.000Z");

function memoryKeyValue(): HistoryKeyValue & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    get: (key) => items.get(key),
    set: (key, text) => items.set(key, text),
    remove: (key) => items.delete(key),
    removePrefix: (prefix) => {
      for (const key of [...items.keys()]) if (key.startsWith(prefix)) items.delete(key);
    },
    snapshot: () => Object.fromEntries(items),
  };
}

function setup() {
  const kv = memoryKeyValue();
  return { kv, history: createHistory(kv, () => NOW) };
}

const entry = (fields: Partial<HistoryEntry>): HistoryEntry => ({
  messageId: "",
  clientId: "",
  senderId: "",
  kind: "text",
  body: "",
  createdAt: "2026-03-01T10:00:00.000Z",
  ...fields,
});

const KEY = "zelk.history.v1.owner%201|conv%2F1";

describe("history records", () => {
  it("stores under the encoded owner and conversation and reads back", () => {
    const { kv, history } = setup();
    history.historyPut(
      "owner 1",
      "conv/1",
      { messageId: "m1", clientId: "c1", senderId: "s", kind: "text" },
      "hi",
    );
    expect([...kv.items.keys()]).toEqual([KEY]);
    expect(history.historyLoad("owner 1", "conv/1").entries).toEqual([
      entry({
        messageId: "m1",
        clientId: "c1",
        senderId: "s",
        body: "hi",
        createdAt: new Date(NOW).toISOString(),
      }),
    ]);
  });

  it.each([
    ["pending message by clientId", { clientId: "c1" }, "draft"],
    ["clientId with the same sender", { clientId: "c1", senderId: "s" }, "draft"],
    ["clientId with another sender", { clientId: "c1", senderId: "other" }, undefined],
    ["confirmed id", { messageId: "m2" }, "second"],
    ["no ids at all", { senderId: "s" }, undefined],
    ["blank ids", { messageId: "  ", clientId: " " }, undefined],
    ["a different kind", { messageId: "m2", kind: "image" }, undefined],
  ])("historyGet: %s", (_name, query, expected) => {
    const { history } = setup();
    history.historyPut("o", "c", { clientId: "c1", senderId: "s", kind: "text" }, "draft");
    history.historyPut("o", "c", { messageId: "m2", clientId: "c2", senderId: "s", kind: "text" }, "second");
    expect(history.historyGet("o", "c", query)).toBe(expected);
  });

  it("confirms a pending entry in place, keeping fields the query leaves out", () => {
    const { history } = setup();
    history.historyPut(
      "o",
      "c",
      { clientId: "c1", senderId: "s", kind: "text", createdAt: "2026-01-01T00:00:00Z" },
      "x",
    );
    history.historyPut("o", "c", { messageId: "m1", clientId: "c1" }, "x");
    expect(history.historyLoad("o", "c").entries).toEqual([
      entry({ messageId: "m1", clientId: "c1", senderId: "s", body: "x", createdAt: "2026-01-01T00:00:00Z" }),
    ]);
  });

  it("keeps the newest 2000 entries", () => {
    const { kv, history } = setup();
    const full = Array.from({ length: 2000 }, (_, i) => entry({ messageId: `m${i}`, body: `b${i}` }));
    kv.set("zelk.history.v1.o|c", JSON.stringify({ v: 1, ownerId: "o", conversationId: "c", entries: full }));
    history.historyPut("o", "c", { messageId: "new" }, "newest");
    const entries = history.historyLoad("o", "c").entries;
    expect(entries).toHaveLength(2000);
    expect(entries[0]?.messageId).toBe("m1");
    expect(entries.at(-1)?.messageId).toBe("new");
  });

  it("drops expired and unusable entries on load and stores the shorter record", () => {
    const { kv, history } = setup();
    const entries = [
      entry({ messageId: "gone", body: "x", expiresAt: "2026-03-01T11:59:59.000Z" }),
      entry({ messageId: "stays", body: "x", expiresAt: "not a date" }),
      entry({ messageId: "future", body: "x", expiresAt: "2026-03-02T00:00:00.000Z" }),
      { messageId: "no body" },
      { body: "no ids" },
    ];
    kv.set("zelk.history.v1.o|c", JSON.stringify({ v: 1, ownerId: "o", conversationId: "c", entries }));
    const ids = history.historyLoad("o", "c").entries.map((e) => e.messageId);
    expect(ids).toEqual(["stays", "future"]);
    expect(JSON.parse(kv.get("zelk.history.v1.o|c") ?? "").entries).toHaveLength(2);
  });

  it.each([
    ["another owner", { v: 1, ownerId: "x", conversationId: "c", entries: [] }],
    ["another version", { v: 2, ownerId: "o", conversationId: "c", entries: [] }],
    ["entries not a list", { v: 1, ownerId: "o", conversationId: "c", entries: {} }],
    ["text that does not parse", "{"],
  ])("deletes a record with %s and reads it as empty", (_name, stored) => {
    const { kv, history } = setup();
    kv.set("zelk.history.v1.o|c", typeof stored === "string" ? stored : JSON.stringify(stored));
    expect(history.historyLoad("o", "c")).toEqual({ v: 1, ownerId: "o", conversationId: "c", entries: [] });
    expect(kv.items.size).toBe(0);
  });

  it("deletes entries, the conversation and everything of an owner; empty ids do nothing", () => {
    const { kv, history } = setup();
    history.historyPut("o", "c1", { messageId: "m1" }, "a");
    history.historyPut("o", "c2", { messageId: "m2" }, "b");
    history.historyPut("o2", "c1", { messageId: "m3" }, "c");
    history.historyPut("", "c1", { messageId: "m4" }, "d");
    history.historyDelete("o", "c1", { messageId: "m1" });
    expect(kv.items.has("zelk.history.v1.o|c1")).toBe(false);
    history.historyClearConversation("o2", "c1");
    expect(kv.items.has("zelk.history.v1.o2|c1")).toBe(false);
    history.historyPut("o", "c3", { messageId: "m5" }, "e");
    history.historyClearOwner("o");
    expect(kv.items.size).toBe(0);
  });
});

describe("history search", () => {
  function searchable() {
    const { history } = setup();
    history.historyPut(
      "o",
      "c1",
      { messageId: "m1", kind: "text", createdAt: "2026-01-01T00:00:00Z" },
      "İSTANBUL'a gidiyoruz",
    );
    history.historyPut(
      "o",
      "c2",
      { messageId: "m2", kind: "text", createdAt: "2026-02-01T00:00:00Z" },
      "istanbul güzel",
    );
    history.historyPut("o", "c2", { clientId: "pending", kind: "text" }, "istanbul pending");
    history.historyPut("o", "c2", { messageId: "m3", kind: "image" }, "istanbul photo");
    history.historyPut("other", "c9", { messageId: "m9", kind: "text" }, "istanbul other owner");
    return history;
  }

  it.each([
    ["a plain i", "istanbul"],
    ["a dotted capital İ", "İstanbul"],
    ["a dotless ı", "ıstanbul"],
  ])("finds the same word typed with %s, newest first", (_name, query) => {
    expect(
      searchable()
        .historySearch("o", query)
        .map((hit) => hit.messageId),
    ).toEqual(["m2", "m1"]);
  });

  it("needs two characters and honours the limit", () => {
    const history = searchable();
    expect(history.historySearch("o", " i ")).toEqual([]);
    expect(history.historySearch("o", "istanbul", 1)).toEqual([
      { conversationId: "c2", messageId: "m2", createdAt: "2026-02-01T00:00:00Z", body: "istanbul güzel" },
    ]);
  });
});

describe("legacy history merge", () => {
  it("keeps old entries whose ids the new record lacks, before the new entries", () => {
    const old = {
      v: 1,
      entries: [
        entry({ messageId: "a" }),
        entry({ clientId: "b" }),
        entry({ messageId: "x", clientId: "c" }),
      ],
    };
    const current = { v: 1, ownerId: "o", entries: [entry({ messageId: "m", clientId: "c" })] };
    const merged = JSON.parse(mergeHistoryRecords(JSON.stringify(old), JSON.stringify(current)));
    expect(merged.ownerId).toBe("o");
    expect(merged.entries.map((e: HistoryEntry) => e.messageId || e.clientId)).toEqual(["a", "b", "m"]);
  });

  it("keeps the new value when either side has no entries list", () => {
    expect(mergeHistoryRecords("{", '{"entries":[]}')).toBe('{"entries":[]}');
    expect(mergeHistoryRecords('{"entries":[]}', '{"v":1}')).toBe('{"v":1}');
  });
});
