import { describe, expect, it } from "vitest";
import { seededRandom } from "./testing/randomFrames";
import { readUtf8, utf8Into } from "./utf8Text";

const platformDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
const fromHex = (text: string) => new Uint8Array(Buffer.from(text.replace(/\s+/g, ""), "hex"));

/** Decodes `bytes` placed inside other bytes, continuation bytes, so a read outside the range would show. */
function readAmid(bytes: Uint8Array): string {
  const padded = new Uint8Array(bytes.length + 4).fill(0x80);
  padded.set(bytes, 2);
  return readUtf8(padded, 2, 2 + bytes.length);
}

describe("reading UTF-8 like the platform's decoder", () => {
  it.each([
    ["two, three and four byte forms", "c3a9 e4b8ad f09f9880"],
    ["the highest code point", "f48fbfbf"],
    ["a leading byte order mark is kept", "efbbbf 6869"],
    ["overlong two byte form", "c080 41"],
    ["overlong three byte form", "e08080 41"],
    ["overlong four byte form", "f08080 80 41"],
    ["a surrogate written as three bytes", "eda080 41"],
    ["beyond U+10FFFF", "f4908080 41"],
    ["a leading byte that never starts a sequence", "f5 41 ff"],
    ["a lone continuation byte", "80 41"],
    ["a sequence cut by the range's end", "41 e4b8"],
    ["a sequence cut by a plain byte", "e441 f09f41"],
  ])("%s", (_name, hex) => {
    const bytes = fromHex(hex);
    expect(readAmid(bytes)).toBe(platformDecoder.decode(bytes));
  });

  it("agrees on random short byte strings and on long ones", () => {
    const random = seededRandom(17);
    const pieces = [0x41, 0x7f, 0x80, 0xbf, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xa0, 0x90];
    for (let i = 0; i < 4000; i++) {
      const length = i % 50 === 0 ? 100 + Math.floor(random() * 200) : Math.floor(random() * 12);
      const bytes = new Uint8Array(length);
      for (let j = 0; j < length; j++)
        bytes[j] =
          random() < 0.5
            ? (pieces[Math.floor(random() * pieces.length)] as number)
            : Math.floor(random() * 256);
      expect(readAmid(bytes)).toBe(platformDecoder.decode(bytes));
    }
  });
});

describe("writing UTF-8 like the platform's encoder", () => {
  it.each([
    ["plain text", "hello"],
    ["every length of form", "aé中😀"],
    ["a byte order mark", "\ufeffhi"],
    ["a lone high surrogate", "a\ud800b"],
    ["a lone low surrogate at the end", "a\udc00"],
    ["two high surrogates before a low one", "\ud800\ud800\udc00"],
  ])("%s", (_name, text) => {
    const out = new Uint8Array(text.length * 3 + 2).fill(0xee);
    const end = utf8Into(text, out, 1);
    expect(Array.from(out.subarray(1, end))).toEqual(Array.from(new TextEncoder().encode(text)));
    expect(out[end]).toBe(0xee);
  });
});
