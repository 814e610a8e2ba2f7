import { describe, expect, it } from "vitest";
import { memoryStorage } from "../../slots/testing/memoryStorage";
import type { Frame } from "./frameCodec";
import {
  OUTBOX_KEY_PREFIX,
  outboxClearFailed,
  outboxFailed,
  outboxMarkFailed,
  outboxPending,
  outboxPut,
  outboxRead,
  outboxRemove,
} from "./outbox";

const message = (id: string, body = id): Frame => ({
  v: 1,
  type: "msg.send",
  id,
  payload: { conversation_id: "c", body },
});
const ids = (frames: Frame[]) => frames.map((frame) => frame.id);

describe("outbox", () => {
  it.each([
    ["nothing stored", undefined, []],
    ["unparsable text", "{", []],
    ["not a list", '{"frame":{}}', []],
    [
      "entries that are not whole message frames",
      JSON.stringify([
        { frame: message("ok") },
        { frame: { ...message("v2"), v: 2 } },
        { frame: { ...message("x"), type: "typing" } },
        { frame: { ...message(""), id: "" } },
        { frame: { v: 1, type: "msg.send", id: 5 } },
        null,
        { failed: true },
        { frame: message("bad-mark"), failed: "yes" },
      ]),
      [{ frame: message("ok") }, { frame: message("bad-mark") }],
    ],
  ])("reads %s as what it can trust", (_name, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [`${OUTBOX_KEY_PREFIX}u`]: stored });
    expect(outboxRead("u", storage)).toEqual(expected);
  });

  it("keeps one entry per id at the end, its failed mark with it, and separates users", () => {
    const storage = memoryStorage();
    for (const id of ["a", "b", "c"]) outboxPut("u", message(id), storage);
    outboxPut("other", message("z"), storage);
    outboxMarkFailed("u", "a", storage);
    expect(outboxPut("u", message("a", "edited"), storage)).toBe(true);
    expect(outboxPut("u", { v: 1, type: "typing", id: "t" }, storage)).toBe(false);
    expect(outboxRead("u", storage)).toEqual([
      { frame: message("b") },
      { frame: message("c") },
      { frame: message("a", "edited"), failed: true },
    ]);
    expect(ids(outboxPending("u", storage))).toEqual(["b", "c"]);
    expect(ids(outboxFailed("u", storage))).toEqual(["a"]);
    expect(ids(outboxPending("other", storage))).toEqual(["z"]);
  });

  it("clears a failed mark in place and removes entries by id", () => {
    const storage = memoryStorage();
    for (const id of ["a", "b", "c"]) outboxPut("u", message(id), storage);
    outboxMarkFailed("u", "b", storage);
    outboxClearFailed("u", "b", storage);
    expect(ids(outboxPending("u", storage))).toEqual(["a", "b", "c"]);
    outboxRemove("u", "a", storage);
    outboxRemove("u", "missing", storage);
    expect(ids(outboxPending("u", storage))).toEqual(["b", "c"]);
  });

  it("answers false when storage refuses a write", () => {
    const storage = {
      ...memoryStorage(),
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
    };
    expect(outboxPut("u", message("a"), storage)).toBe(false);
  });
});
