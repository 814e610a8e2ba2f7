// The byte level of the frame format: base-128 varints (low group first) and length-delimited UTF-8.
// Varints are computed with arithmetic, never bitwise operators, so values beyond 2^32 stay exact up
// to 2^53.

/** Wire types of a field tag. */
export const VARINT = 0;
export const FIXED64 = 1;
export const LENGTH_DELIMITED = 2;
export const FIXED32 = 5;

const MAX_VARINT_BYTES = 10;
/** 2^64: the first value a ten-byte varint cannot hold. */
const VARINT_LIMIT = 2 ** 64;

/** Thrown when a value cannot be written in the binary form (the caller falls back to JSON text). */
export class WireValueError extends Error {}

/** A growing output buffer. */
export class ByteWriter {
  private buffer = new Uint8Array(256);
  private length = 0;

  private reserve(count: number): void {
    if (this.length + count <= this.buffer.length) return;
    let size = this.buffer.length * 2;
    while (size < this.length + count) size *= 2;
    const grown = new Uint8Array(size);
    grown.set(this.buffer.subarray(0, this.length));
    this.buffer = grown;
  }

  /** A non-negative integer below 2^64; anything else throws `WireValueError`. */
  varint(value: number): void {
    if (!Number.isInteger(value) || value < 0 || value >= VARINT_LIMIT)
      throw new WireValueError(`not a varint: ${value}`);
    this.reserve(MAX_VARINT_BYTES);
    const buffer = this.buffer;
    let rest = value;
    while (rest >= 128) {
      buffer[this.length++] = (rest % 128) + 128;
      rest = Math.floor(rest / 128);
    }
    buffer[this.length++] = rest;
  }

  tag(field: number, wireType: number): void {
    this.varint(field * 8 + wireType);
  }

  /** A length prefix and the UTF-8 bytes of the text (a lone surrogate becomes U+FFFD). */
  text(value: string): void {
    const size = utf8Length(value);
    this.varint(size);
    this.reserve(size);
    this.length = writeUtf8(value, this.buffer, this.length);
  }

  /** A length prefix and the bytes. */
  bytes(value: Uint8Array): void {
    this.varint(value.length);
    this.reserve(value.length);
    this.buffer.set(value, this.length);
    this.length += value.length;
  }

  get size(): number {
    return this.length;
  }

  /** A copy of what was written, sized to fit. */
  finish(): Uint8Array {
    return this.buffer.slice(0, this.length);
  }
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code < 0xdc00;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code < 0xe000;
}

export function utf8Length(value: string): number {
  let size = 0;
  for (let i = 0; i < value.length; i++) {
    const code = value.charCodeAt(i);
    if (code < 0x80) size += 1;
    else if (code < 0x800) size += 2;
    else if (isHighSurrogate(code) && i + 1 < value.length && isLowSurrogate(value.charCodeAt(i + 1))) {
      size += 4;
      i++;
    } else size += 3;
  }
  return size;
}

function writeUtf8(value: string, out: Uint8Array, start: number): number {
  let at = start;
  for (let i = 0; i < value.length; i++) {
    let code = value.charCodeAt(i);
    if (code < 0x80) {
      out[at++] = code;
      continue;
    }
    if (code < 0x800) {
      out[at++] = 0xc0 | (code >> 6);
      out[at++] = 0x80 | (code & 0x3f);
      continue;
    }
    if (isHighSurrogate(code) && i + 1 < value.length && isLowSurrogate(value.charCodeAt(i + 1))) {
      code = 0x10000 + ((code - 0xd800) << 10) + (value.charCodeAt(++i) - 0xdc00);
      out[at++] = 0xf0 | (code >> 18);
      out[at++] = 0x80 | ((code >> 12) & 0x3f);
      out[at++] = 0x80 | ((code >> 6) & 0x3f);
      out[at++] = 0x80 | (code & 0x3f);
      continue;
    }
    if (code >= 0xd800 && code < 0xe000) code = 0xfffd;
    out[at++] = 0xe0 | (code >> 12);
    out[at++] = 0x80 | ((code >> 6) & 0x3f);
    out[at++] = 0x80 | (code & 0x3f);
  }
  return at;
}

const utf8Decoder = new TextDecoder();
/** Up to this many bytes, plain ASCII is turned into text by hand (faster than the decoder for short ids). */
const SHORT_ASCII = 64;

/** The text of a byte range; invalid UTF-8 becomes U+FFFD. Never reads outside the range. */
export function readUtf8(bytes: Uint8Array, start: number, end: number): string {
  if (end - start <= SHORT_ASCII) {
    let text = "";
    for (let i = start; i < end; i++) {
      const byte = bytes[i] as number;
      if (byte >= 0x80) return utf8Decoder.decode(bytes.subarray(start, end));
      text += String.fromCharCode(byte);
    }
    return text;
  }
  return utf8Decoder.decode(bytes.subarray(start, end));
}

/**
 * Reads fields from a byte range. Every read is checked against the range's end: a truncated or
 * overlong value reads as undefined and the caller stops there.
 */
export class ByteReader {
  constructor(
    readonly bytes: Uint8Array,
    public at: number,
    readonly end: number,
  ) {}

  get done(): boolean {
    return this.at >= this.end;
  }

  /** A varint of at most ten bytes, or undefined when it is truncated or longer. */
  varint(): number | undefined {
    const bytes = this.bytes;
    let value = 0;
    let scale = 1;
    for (let count = 0; count < MAX_VARINT_BYTES && this.at < this.end; count++) {
      const byte = bytes[this.at++] as number;
      if (byte < 128) return value + byte * scale;
      value += (byte - 128) * scale;
      scale *= 128;
    }
    return undefined;
  }

  /** The range of a length-delimited value, or undefined when its length runs past the end. */
  delimited(): { start: number; end: number } | undefined {
    const length = this.varint();
    if (length === undefined || length > this.end - this.at) return undefined;
    const start = this.at;
    this.at += length;
    return { start, end: this.at };
  }

  /** Skips a fixed-size value; false when fewer bytes are left. */
  skip(count: number): boolean {
    if (this.end - this.at < count) return false;
    this.at += count;
    return true;
  }
}
