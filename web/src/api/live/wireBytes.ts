// The byte level of the frame format: base-128 varints (low group first) and length-delimited UTF-8.
// Bitwise operators are used only on values below 2^31; larger varints are computed with arithmetic,
// so values beyond 2^32 stay exact up to 2^53.
import { readUtf8, utf8Into } from "./utf8Text";

/** Wire types of a field tag. */
export const VARINT = 0;
export const FIXED64 = 1;
export const LENGTH_DELIMITED = 2;
export const FIXED32 = 5;

const MAX_VARINT_BYTES = 10;
/** 2^64: the first value a ten-byte varint cannot hold. */
const VARINT_LIMIT = 2 ** 64;
/** Below this, bitwise operators on a value are exact. */
const BITWISE_SAFE = 2 ** 31;
const ONE_BYTE_LIMIT = 128;
/** UTF-8 needs at most three bytes per UTF-16 code unit (a surrogate pair: four for two). */
const MAX_UTF8_PER_UNIT = 3;
const INITIAL_SIZE = 1024;
/** A buffer that grew beyond this for one big frame is not kept for the next ones. */
const KEEP_AT_MOST = 64 * 1024;

/** Thrown when a value cannot be written in the binary form (the caller falls back to JSON text). */
export class WireValueError extends Error {}

function varintSize(value: number): number {
  let size = 1;
  for (let rest = value; rest >= ONE_BYTE_LIMIT; rest = Math.floor(rest / ONE_BYTE_LIMIT)) size++;
  return size;
}

/**
 * An output buffer meant to be reused from frame to frame: `finish` hands out a copy of what was
 * written, `reset` makes it ready for the next frame.
 */
export class ByteWriter {
  private buffer = new Uint8Array(INITIAL_SIZE);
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
    if (!(value >= 0 && value < VARINT_LIMIT && Number.isInteger(value)))
      throw new WireValueError(`not a varint: ${value}`);
    this.reserve(MAX_VARINT_BYTES);
    this.length = this.varintAt(this.length, value);
  }

  /** Writes a valid varint at `at`, in room already reserved; returns where it ends. */
  private varintAt(at: number, value: number): number {
    const buffer = this.buffer;
    let end = at;
    let rest = value;
    if (rest < BITWISE_SAFE) {
      while (rest >= ONE_BYTE_LIMIT) {
        buffer[end++] = (rest & 0x7f) | 0x80;
        rest >>>= 7;
      }
    } else {
      while (rest >= ONE_BYTE_LIMIT) {
        buffer[end++] = (rest % ONE_BYTE_LIMIT) + ONE_BYTE_LIMIT;
        rest = Math.floor(rest / ONE_BYTE_LIMIT);
      }
    }
    buffer[end++] = rest;
    return end;
  }

  /** A field's tag: its number and wire type (field numbers come from the layouts, so always valid). */
  tag(field: number, wireType: number): void {
    this.reserve(MAX_VARINT_BYTES);
    this.length = this.varintAt(this.length, field * 8 + wireType);
  }

  /**
   * Starts a length-delimited value whose size is not known yet: one byte is kept for the length and
   * the value's start is returned, to be handed to `closeDelimited` once the value is written.
   */
  openDelimited(): number {
    this.reserve(1);
    this.length++;
    return this.length;
  }

  /** Writes the length of the value begun at `start`, moving the value when its length needs more than one byte. */
  closeDelimited(start: number): void {
    const size = this.length - start;
    if (size < ONE_BYTE_LIMIT) {
      this.buffer[start - 1] = size;
      return;
    }
    const extra = varintSize(size) - 1;
    this.reserve(extra);
    this.buffer.copyWithin(start + extra, start, this.length);
    this.varintAt(start - 1, size);
    this.length += extra;
  }

  /** The UTF-8 bytes of the text, without a length (a lone surrogate becomes U+FFFD). */
  utf8(value: string): void {
    this.reserve(value.length * MAX_UTF8_PER_UNIT);
    this.length = utf8Into(value, this.buffer, this.length);
  }

  /** A length prefix and the UTF-8 bytes of the text. */
  text(value: string): void {
    const maxSize = value.length * MAX_UTF8_PER_UNIT;
    this.reserve(maxSize + MAX_VARINT_BYTES);
    const start = this.length + 1;
    this.length = utf8Into(value, this.buffer, start);
    if (maxSize < ONE_BYTE_LIMIT) this.buffer[start - 1] = this.length - start;
    else this.closeDelimited(start);
  }

  get size(): number {
    return this.length;
  }

  /** A copy of what was written, sized to fit. */
  finish(): Uint8Array {
    return this.buffer.slice(0, this.length);
  }

  /** Empties the buffer for the next frame. */
  reset(): void {
    this.length = 0;
    if (this.buffer.length > KEEP_AT_MOST) this.buffer = new Uint8Array(INITIAL_SIZE);
  }
}

/**
 * Walks the fields of a byte range. Every read is checked against the range's end: `next` returns
 * false at the end, at a truncated or overlong varint, at a length running past the end and at a wire
 * type it cannot skip, so the caller keeps what it read before.
 */
export class FieldReader {
  /** The current field's number. */
  field = 0;
  /** VARINT or LENGTH_DELIMITED: fixed-size values are skipped. */
  wireType = VARINT;
  /** A varint field's value, or where a length-delimited field's bytes start. */
  value = 0;
  /** Where a length-delimited field's bytes end. */
  valueEnd = 0;

  constructor(
    readonly bytes: Uint8Array,
    private at: number,
    private readonly end: number,
  ) {}

  /** Moves to the next varint or length-delimited field; false when there is none to read. */
  next(): boolean {
    while (this.at < this.end) {
      const tag = this.varint();
      if (tag < 0) return false;
      const wireType = tag % 8;
      this.field = (tag - wireType) / 8;
      this.wireType = wireType;
      if (wireType === VARINT) {
        this.value = this.varint();
        return this.value >= 0;
      }
      if (wireType === LENGTH_DELIMITED) return this.delimited();
      const skip = wireType === FIXED64 ? 8 : wireType === FIXED32 ? 4 : -1;
      if (skip < 0 || this.end - this.at < skip) return false;
      this.at += skip;
    }
    return false;
  }

  /** The current length-delimited field's bytes as text. */
  text(): string {
    return readUtf8(this.bytes, this.value, this.valueEnd);
  }

  private delimited(): boolean {
    const length = this.varint();
    if (length < 0 || length > this.end - this.at) return false;
    this.value = this.at;
    this.at += length;
    this.valueEnd = this.at;
    return true;
  }

  /** A varint of at most ten bytes, or -1 when it is truncated or longer. */
  private varint(): number {
    const bytes = this.bytes;
    const end = this.end;
    let at = this.at;
    let value = 0;
    let scale = 1;
    for (let count = 0; count < MAX_VARINT_BYTES && at < end; count++) {
      const byte = bytes[at++] as number;
      if (byte < ONE_BYTE_LIMIT) {
        this.at = at;
        return value + byte * scale;
      }
      value += (byte - ONE_BYTE_LIMIT) * scale;
      scale *= ONE_BYTE_LIMIT;
    }
    this.at = at;
    return -1;
  }
}
