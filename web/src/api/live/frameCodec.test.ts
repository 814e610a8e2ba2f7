import type protobuf from "protobufjs";
import { describe, expect, it } from "vitest";
import { decodeFrame, encodeFrame, type Frame } from "./frameCodec";
import { payloadSchema } from "./frameSchemas";
import { protobufLayouts } from "./testing/protobufLayouts";
import { randomFrame, randomPayload, seededRandom } from "./testing/randomFrames";

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");
const fromHex = (text: string) => new Uint8Array(Buffer.from(text.replace(/\s+/g, ""), "hex"));

/** The payload bytes of an encoded frame (field 5), read with the oracle. */
function payloadBytes(frame: Frame): Uint8Array {
  const read = oracle.frame.decode(encodeFrame(frame)) as unknown as { payload?: Uint8Array };
  return read.payload ?? new Uint8Array();
}

describe("encoding rules", () => {
  it.each([
    ["time in ms", "msg.new", { created_at: 1700000000000 }, "5080d095ffbc31"],
    ["time in seconds", "msg.new", { created_at: 1700000000 }, "5080d095ffbc31"],
    ["time as a date text", "msg.new", { created_at: "2023-11-14T22:13:20.000Z" }, "5080d095ffbc31"],
    ["unparsable time", "msg.ok", { seq: 1, created_at: "" }, "1801"],
    ["empty text left out", "msg.send", { conversation_id: "c", reply_to: "" }, "0a0163"],
    ["number as text", "presence", { user_id: "u", last_seen: 12 }, "0a0175" + "1a023132"],
    ["integer 0 written", "sync", { after_seq: 0 }, "1000"],
    ["integer '0' written", "sync", { after_seq: "0" }, "1000"],
    ["integer text", "sync", { after_seq: "42" }, "102a"],
    ["integer beyond 2^32", "sync", { after_seq: 2 ** 35 + 1 }, "1081808080800" + "1"],
    [
      "null and NaN integers skipped",
      "msg.read",
      { conversation_id: "c", seq: null, user_id: "x" },
      "0a01631a0178",
    ],
    ["boolean true", "typing", { conversation_id: "c", on: true }, "0a01631801"],
    ["boolean 1 and 'true'", "call.answer", { call_id: "k", sfu: "true" }, "0a016b1801"],
    ["boolean false left out", "typing", { conversation_id: "c", on: false }, "0a0163"],
    ["other truthy values are not true", "typing", { conversation_id: "c", on: "yes" }, "0a0163"],
    [
      "unlisted fields dropped",
      "call.answer",
      { call_id: "k", conversation_id: "c", sdp: "s" },
      "0a016b120173",
    ],
    [
      "new disappearing and view-once fields",
      "msg.new",
      { expires_at: "2030-01-01T00:00:00Z", viewed: 1 },
      "7214323033302d30312d30315430303a30303a30305a" + "7801",
    ],
  ])("%s", (_name, type, payload, expected) => {
    expect(hex(payloadBytes({ v: 1, type, payload }))).toBe(expected.replace(/\s+/g, ""));
  });

  it("writes the frame header in field order and leaves out empty values", () => {
    expect(hex(encodeFrame({ v: 1, type: "ping", id: "a" }))).toBe("0801120470696e671a0161");
    expect(hex(encodeFrame({ v: 0, type: "", id: "", ts: 0 }))).toBe("");
    expect(hex(encodeFrame({ v: 1, type: "x", ts: 1700000000000 }))).toBe("080112017820" + "80d095ffbc31");
  });

  it.each([
    ["a type without a layout", { v: 1, type: "ping", payload: { n: 1 } }, '{"n":1}'],
    [
      "a layout that yields no field",
      { v: 1, type: "msg.send", payload: { other: 1, kind: "" } },
      '{"other":1,"kind":""}',
    ],
  ])("falls back to JSON text for %s, and reads it back", (_name, frame, json) => {
    expect(new TextDecoder().decode(payloadBytes(frame))).toBe(json);
    expect(decodeFrame(encodeFrame(frame)).payload).toEqual(JSON.parse(json));
  });

  it("writes a frame whose value encodes another frame while it is read", () => {
    const inner = { v: 1, type: "ping", id: "inner" };
    const sneaky = { toString: () => `${encodeFrame(inner).length}` };
    const frame = { v: 1, type: "msg.send", id: "outer", payload: { conversation_id: sneaky } };
    expect(decodeFrame(encodeFrame(frame))).toEqual({ ...frame, payload: { conversation_id: "15" } });
    expect(decodeFrame(encodeFrame(inner))).toEqual(inner);
  });

  it("falls back to JSON text for a payload that is not a record", () => {
    expect(new TextDecoder().decode(payloadBytes({ v: 1, type: "typing", payload: ["a"] }))).toBe('["a"]');
  });

  it.each([
    ["a fraction", { v: 1, type: "sync", payload: { after_seq: 1.5 } }],
    ["a negative integer", { v: 1, type: "sync", payload: { after_seq: -1 } }],
    ["an integer beyond 2^64", { v: 1, type: "sync", payload: { after_seq: 2 ** 64 } }],
    ["a fractional version", { v: 1.5, type: "ping" }],
  ])("throws on %s, so the caller can send JSON text", (_name, frame) => {
    expect(() => encodeFrame(frame)).toThrow();
  });
});

describe("decoding rules", () => {
  it("turns kinds back into values", () => {
    const frame = decodeFrame(
      encodeFrame({
        v: 1,
        type: "msg.new",
        id: "f",
        payload: {
          seq: 2 ** 53 - 1,
          created_at: 1700000000000,
          body: "şİ😀",
          viewed: true,
          expires_at: "2030-01-01T00:00:00Z",
        },
      }),
    );
    expect(frame).toEqual({
      v: 1,
      type: "msg.new",
      id: "f",
      payload: {
        seq: 2 ** 53 - 1,
        created_at: "2023-11-14T22:13:20.000Z",
        body: "şİ😀",
        viewed: true,
        expires_at: "2030-01-01T00:00:00Z",
      },
    });
  });

  it.each([
    // v=1, type "typing", payload: field 3 (on) = 0
    [
      "a boolean 0 reads as false",
      "0801 1206747970696e67 2a02 1800",
      { v: 1, type: "typing", payload: { on: false } },
    ],
    ["no type: empty type and version 1", "1a0161", { v: 1, type: "", id: "a" }],
    [
      "unknown fields of every wire type skipped",
      "0802 3001 3a0178 410102030405060708 4d01020304 1201 78",
      { v: 2, type: "x" },
    ],
    ["another wire type ends the record", "1201 78 0b 1a0161", { v: 1, type: "x" }],
    ["a truncated varint keeps what was read", "1201 78 20 ff", { v: 1, type: "x" }],
    ["a length past the end keeps what was read", "1201 78 1a05 6162", { v: 1, type: "x" }],
    ["an overlong varint stops", "1201 78 20 ffffffffffffffffffff01", { v: 1, type: "x" }],
    [
      "a payload read with its type after it",
      "2a04 0a02 6869 1206 7479706 96e67".replace(/ /g, ""),
      { v: 1, type: "typing", payload: { conversation_id: "hi" } },
    ],
    [
      "a malformed field inside the payload keeps its earlier fields",
      "1206747970696e67 2a05 0a0168 1205",
      { v: 1, type: "typing", payload: { conversation_id: "h" } },
    ],
    [
      "a payload beginning with { is JSON",
      "1206747970696e67 2a08 7b226f6e223a317d",
      { v: 1, type: "typing", payload: { on: 1 } },
    ],
    [
      "JSON that does not parse stays text",
      "120470696e67 2a03 7b7a7a",
      { v: 1, type: "ping", payload: "{zz" },
    ],
    [
      "a time beyond any date is left out",
      "1207 6d73672e6e6577 2a0b 50 ffffffffffffffffff01",
      { v: 1, type: "msg.new", payload: {} },
    ],
  ])("%s", (_name, bytes, expected) => {
    expect(decodeFrame(fromHex(bytes))).toEqual(expected);
  });

  it("gives the same frame for JSON text and binary of the same content", () => {
    const frame = {
      v: 1,
      type: "msg.ok",
      id: "c1",
      payload: { message_id: "m", seq: 7, created_at: "2024-01-01" },
    };
    expect(decodeFrame(encodeFrame(frame))).toEqual(JSON.parse(JSON.stringify(frame)));
  });
});

// protobufjs reads the same layouts from its own description: it checks our encoding and decoding.
const oracle = protobufLayouts();

const toObject = (type: protobuf.Type, bytes: Uint8Array) =>
  type.toObject(type.decode(bytes), { longs: Number, bytes: Array }) as Record<string, unknown>;

/** What our decoder should give for the oracle's reading of a payload: times as ISO texts. */
function expectedPayload(type: string, read: Record<string, unknown>): Record<string, unknown> {
  const expected: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(read)) {
    const kind = payloadSchema(type)?.fields.find((field) => field.name === name)?.kind;
    expected[name] = kind === "t" ? new Date(value as number).toISOString() : value;
  }
  return expected;
}

describe("agreement with protobufjs", () => {
  it("reads our encoding of random frames as we wrote them", () => {
    const random = seededRandom(7);
    for (let i = 0; i < 800; i++) {
      const frame = randomFrame(random);
      const bytes = encodeFrame(frame);
      const read = toObject(oracle.frame, bytes);
      expect(read.type).toBe(frame.type);
      expect(read.id).toBe(frame.id);
      expect(read.ts).toBe(frame.ts);
      if (frame.payload === undefined) continue;
      const payload = oracle.payloads.get(frame.type)!;
      const raw = new Uint8Array(read.payload as number[]);
      if (Object.keys(frame.payload as object).length === 0) {
        expect(new TextDecoder().decode(raw)).toBe("{}");
        continue;
      }
      expect(expectedPayload(frame.type, toObject(payload, raw))).toEqual(frame.payload);
    }
  });

  it.each([
    ["a text of 127 bytes", "x".repeat(127)],
    ["a text of 128 bytes", "x".repeat(128)],
    ["a short text over 127 bytes", "中".repeat(43)],
    ["a long text", "😀é".repeat(5000)],
    ["a byte order mark first", "\ufeffhi"],
  ])("writes lengths on either side of one byte: %s", (_name, body) => {
    const frame = { v: 1, type: "msg.send", id: body, payload: { conversation_id: "c", body, kind: "k" } };
    const bytes = encodeFrame(frame);
    const read = toObject(oracle.frame, bytes);
    expect(read.id).toBe(body);
    const payload = oracle.payloads.get("msg.send")!;
    expect(toObject(payload, new Uint8Array(read.payload as number[]))).toEqual(frame.payload);
    expect(decodeFrame(bytes)).toEqual(frame);
  });

  it("decodes what protobufjs encodes, unknown fields and false booleans included", () => {
    const random = seededRandom(11);
    for (let i = 0; i < 800; i++) {
      const frame = randomFrame(random);
      const type = oracle.payloads.get(frame.type)!;
      const fields: Record<string, unknown> = { ...(frame.payload as object) };
      for (const field of payloadSchema(frame.type)?.fields ?? []) {
        if (field.kind === "t" && typeof fields[field.name] === "string")
          fields[field.name] = Date.parse(fields[field.name] as string);
        if (field.kind === "b" && random() < 0.3) fields[field.name] = false;
      }
      const payloadBytes = type.encode(type.fromObject(fields)).finish();
      // An unknown field the oracle knows nothing of, in front: both must skip it.
      const withUnknown = new Uint8Array([0xf8, 0x01, 0x05, ...payloadBytes]);
      const bytes = oracle.frame
        .encode(oracle.frame.fromObject({ v: 1, type: frame.type, id: frame.id, payload: withUnknown }))
        .finish();
      const ours = decodeFrame(bytes);
      if (payloadBytes.length > 0 && payloadBytes[0] === 0x7b) continue;
      expect(ours.payload).toEqual(expectedPayload(frame.type, toObject(type, withUnknown)));
      expect(ours.id).toBe(frame.id);
    }
  });
});

/** The bytes behind a guard that fails the test on any read outside them. */
function guarded(bytes: Uint8Array): Uint8Array {
  return new Proxy(bytes, {
    get(target, key) {
      if (typeof key === "string" && /^\d+$/.test(key) && Number(key) >= target.length)
        throw new Error(`read past the end: ${key} of ${target.length}`);
      const value = Reflect.get(target, key, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

/** Every text the frame holds, to check that nothing grew beyond the input. */
function textLength(value: unknown): number {
  if (typeof value === "string") return value.length;
  if (typeof value === "object" && value !== null)
    return Object.entries(value).reduce((sum, [key, inner]) => sum + key.length + textLength(inner), 0);
  return 0;
}

describe("hostile input", () => {
  function checkDecodes(bytes: Uint8Array): void {
    const frame = decodeFrame(guarded(bytes));
    expect(typeof frame.type).toBe("string");
    expect(Number.isFinite(frame.v)).toBe(true);
    // Field names of a layout are not from the input: count only the values' texts.
    const values =
      frame.payload && typeof frame.payload === "object" ? Object.values(frame.payload) : [frame.payload];
    const texts =
      textLength(frame.type) + textLength(frame.id) + values.reduce<number>((n, v) => n + textLength(v), 0);
    expect(texts).toBeLessThanOrEqual(bytes.length);
  }

  it("never throws, reads past the end or grows on random bytes", () => {
    const random = seededRandom(3);
    for (let i = 0; i < 3000; i++) {
      const bytes = new Uint8Array(Math.floor(random() * 80));
      for (let j = 0; j < bytes.length; j++) bytes[j] = Math.floor(random() * 256);
      checkDecodes(bytes);
    }
  });

  it("never throws or reads past the end on truncated and mutated frames", () => {
    const random = seededRandom(5);
    for (let i = 0; i < 30; i++) {
      const bytes = encodeFrame({
        ...randomFrame(random),
        payload: randomPayload("msg.new", random),
        type: "msg.new",
      });
      for (let end = 0; end <= bytes.length; end++) checkDecodes(bytes.slice(0, end));
      const mutated = bytes.slice();
      mutated[Math.floor(random() * mutated.length)] = Math.floor(random() * 256);
      checkDecodes(mutated);
    }
  });

  it("does not allocate for a length that claims more than the frame holds", () => {
    // type "x", then field 3 claiming 2^50 bytes
    expect(decodeFrame(fromHex("1201 78 1a 8080808080808001"))).toEqual({ v: 1, type: "x" });
  });
});
