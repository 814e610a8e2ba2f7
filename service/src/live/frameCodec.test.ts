import { randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { decodeFrame, encodeFrame, type Frame } from "./frameCodec";

const hex = (bytes: Uint8Array) =>
  Buffer.from(bytes)
    .toString("hex")
    .replace(/(..)(?!$)/g, "$1 ");
const payloadOf = (frame: Frame) => {
  const bytes = encodeFrame(frame);
  // v, type and payload tag come first; the payload is the last length-prefixed value.
  const typeLength = bytes[3] as number;
  return hex(bytes.subarray(4 + typeLength + 2));
};

describe("binary frames", () => {
  it("writes the fields of each kind by its rules", () => {
    const cases: Array<[string, Frame, string]> = [
      [
        "time in ms, past 2^32",
        { v: 1, type: "msg.new", payload: { created_at: 1700000000000 } },
        "50 80 d0 95 ff bc 31",
      ],
      [
        "time in seconds",
        { v: 1, type: "msg.new", payload: { created_at: 1700000000 } },
        "50 80 d0 95 ff bc 31",
      ],
      [
        "time as a date text",
        { v: 1, type: "msg.new", payload: { created_at: "2023-11-14T22:13:20.000Z" } },
        "50 80 d0 95 ff bc 31",
      ],
      [
        "expiry and viewed",
        { v: 1, type: "msg.new", payload: { expires_at: "2023-11-14T22:14:20.000Z", viewed: true } },
        `72 18 ${hex(Buffer.from("2023-11-14T22:14:20.000Z"))} 78 01`,
      ],
      ["empty text left out", { v: 1, type: "msg.send", payload: { body: "a", reply_to: "" } }, "1a 01 61"],
      [
        "integer zero kept, as text too",
        { v: 1, type: "sync", payload: { conversation_id: "c", after_seq: "0" } },
        "0a 01 63 10 00",
      ],
      [
        "not-a-number integer skipped",
        { v: 1, type: "msg.read", payload: { conversation_id: "c", seq: "x" } },
        "0a 01 63",
      ],
      [
        "true flags as 1",
        { v: 1, type: "typing", payload: { conversation_id: "c", on: "true" } },
        "0a 01 63 18 01",
      ],
      [
        "false flags left out",
        { v: 1, type: "typing", payload: { conversation_id: "c", on: false } },
        "0a 01 63",
      ],
      [
        "unlisted fields dropped",
        { v: 1, type: "call.answer", payload: { call_id: "k", conversation_id: "c" } },
        "0a 01 6b",
      ],
    ];
    for (const [name, frame, expected] of cases) expect(payloadOf(frame), name).toBe(expected);
  });

  it("sends JSON text where no schema or no field applies, and throws on a fraction", () => {
    const cases: Array<[Frame, string]> = [
      [{ v: 1, type: "ping", id: "p", payload: { a: 1 } }, '{"a":1}'],
      [{ v: 1, type: "typing", payload: { on: false } }, '{"on":false}'],
    ];
    for (const [frame, json] of cases) {
      const bytes = encodeFrame(frame);
      expect(Buffer.from(bytes).toString("utf8").endsWith(json)).toBe(true);
      expect(decodeFrame(bytes).payload).toEqual(JSON.parse(json));
    }
    expect(() => encodeFrame({ v: 1, type: "msg.read", payload: { seq: 1.5 } })).toThrow();
    expect(hex(encodeFrame({ v: 1, type: "pong", id: "x" }))).toBe("08 01 12 04 70 6f 6e 67 1a 01 78");
  });

  it("reads back what it writes, with times as ISO texts", () => {
    const frame: Frame = {
      v: 1,
      type: "msg.new",
      id: "i",
      payload: {
        id: "m",
        seq: 2 ** 40,
        created_at: 1700000000000,
        expires_at: "2023-11-14T22:14:20.000Z",
        viewed: true,
        body: "ğüşİ 🙂",
      },
    };
    expect(decodeFrame(encodeFrame(frame))).toEqual({
      ...frame,
      payload: {
        id: "m",
        seq: 2 ** 40,
        created_at: "2023-11-14T22:13:20.000Z",
        expires_at: "2023-11-14T22:14:20.000Z",
        viewed: true,
        body: "ğüşİ 🙂",
      },
    });
  });

  it("skips unknown fields and fixed widths, and stops at the first malformed field", () => {
    const type = [0x12, 0x04, ...Buffer.from("sync")];
    const cases: Array<[string, number[], Frame]> = [
      ["no type", [0x08, 0x02], { v: 2, type: "" }],
      [
        "unknown varint, fixed64 and fixed32 skipped",
        [...type, 0x30, 0x05, 0x39, 1, 2, 3, 4, 5, 6, 7, 8, 0x3d, 1, 2, 3, 4, 0x1a, 0x01, 0x78],
        { v: 1, type: "sync", id: "x" },
      ],
      ["group wire type ends the frame", [...type, 0x1b, 0x1a, 0x01, 0x78], { v: 1, type: "sync" }],
      ["length past the end", [...type, 0x1a, 0x05, 0x78], { v: 1, type: "sync" }],
      ["cut varint", [...type, 0x20, 0xff], { v: 1, type: "sync" }],
      ["eleven-byte varint", [...type, 0x20, ...Array(10).fill(0xff), 0x01], { v: 1, type: "sync" }],
      [
        "payload cut inside",
        [...type, 0x2a, 0x04, 0x0a, 0x01, 0x63, 0x10],
        { v: 1, type: "sync", payload: { conversation_id: "c" } },
      ],
      ["payload JSON that does not parse", [0x2a, 0x02, 0x7b, 0x7d - 1], { v: 1, type: "", payload: "{|" }],
    ];
    for (const [name, bytes, expected] of cases)
      expect(decodeFrame(Uint8Array.from(bytes)), name).toEqual(expected);
  });

  it("never throws or reads past its input on random and cut bytes", () => {
    const sample = encodeFrame({
      v: 1,
      type: "msg.new",
      id: "abc",
      payload: { id: "m", seq: 9, created_at: 1700000000000, body: "metin", viewed: true },
    });
    const inputs: Uint8Array[] = [];
    for (let cut = 0; cut <= sample.length; cut++) inputs.push(sample.subarray(0, cut));
    for (let i = 0; i < 3000; i++) {
      const mutated = Uint8Array.from(sample);
      mutated[i % mutated.length] = randomBytes(1)[0] as number;
      inputs.push(mutated, randomBytes(1 + (i % 64)));
    }
    for (const input of inputs) {
      const frame = decodeFrame(input);
      const texts = [
        frame.type,
        frame.id ?? "",
        ...Object.values((frame.payload as object) ?? {}).map(String),
      ];
      for (const text of texts) expect(Buffer.byteLength(text)).toBeLessThanOrEqual(input.length * 3);
    }
  });
});
