import { type FieldKind, PAYLOAD_SCHEMAS, type PayloadSchema } from "./frameSchemas";

/** One unit of the live socket, in both directions. */
export interface Frame {
  v: number;
  type: string;
  id?: string;
  ts?: number;
  /** A record for every known type; what a JSON payload parsed to, or its raw text when it did not parse. */
  payload?: unknown;
}

const VARINT = 0;
const LENGTH = 2;
const FIXED64 = 1;
const FIXED32 = 5;
/** A 64-bit varint takes at most ten bytes; more is malformed. */
const MAX_VARINT_BYTES = 10;
const OPEN_BRACE = 0x7b;

const utf8 = new TextEncoder();
const utf8Text = new TextDecoder("utf-8");

class Writer {
  private bytes = new Uint8Array(256);
  private length = 0;

  private room(extra: number): void {
    if (this.length + extra <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.length + extra));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }

  /** Low group first; division instead of shifts, so values past 2^32 stay whole. */
  varint(value: number): void {
    if (!Number.isSafeInteger(value) || value < 0) throw new RangeError(`not a varint: ${value}`);
    this.room(MAX_VARINT_BYTES);
    let rest = value;
    while (rest >= 0x80) {
      this.bytes[this.length++] = (rest % 0x80) + 0x80;
      rest = Math.floor(rest / 0x80);
    }
    this.bytes[this.length++] = rest;
  }

  tag(field: number, wireType: number): void {
    this.varint(field * 8 + wireType);
  }

  chunk(field: number, data: Uint8Array): void {
    this.tag(field, LENGTH);
    this.varint(data.length);
    this.room(data.length);
    this.bytes.set(data, this.length);
    this.length += data.length;
  }

  text(field: number, value: string): void {
    this.chunk(field, utf8.encode(value));
  }

  number(field: number, value: number): void {
    this.tag(field, VARINT);
    this.varint(value);
  }

  get size(): number {
    return this.length;
  }

  done(): Uint8Array {
    return this.bytes.slice(0, this.length);
  }
}

const asText = (value: unknown) => (value === undefined || value === null ? "" : String(value));

/** The integer to write, or undefined when the field stays off the wire; a fraction cannot be written. */
function integerValue(value: unknown): number | undefined {
  if (value === undefined || value === null || value === "" || typeof value === "boolean") return undefined;
  const number = Number(value);
  if (Number.isNaN(number)) return undefined;
  if (number === 0) return value === 0 || value === "0" ? 0 : undefined;
  return number;
}

/** Milliseconds since 1970 from a number (seconds below 10^12) or a date text; 0 when there is none. */
function timeValue(value: unknown): number {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return 0;
    return Math.round(value > 1e12 ? value : value * 1000);
  }
  if (typeof value === "string" && value) {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? 0 : parsed;
  }
  return 0;
}

function writeField(out: Writer, field: number, kind: FieldKind, value: unknown): void {
  switch (kind) {
    case "s": {
      const text = asText(value);
      if (text) out.text(field, text);
      return;
    }
    case "i": {
      const number = integerValue(value);
      if (number !== undefined) out.number(field, number);
      return;
    }
    case "b":
      if (value === true || value === 1 || value === "true") out.number(field, 1);
      return;
    case "t": {
      const ms = timeValue(value);
      if (ms !== 0) out.number(field, ms);
      return;
    }
  }
}

function encodePayload(type: string, payload: unknown): Uint8Array {
  const schema = PAYLOAD_SCHEMAS[type];
  if (schema && payload && typeof payload === "object") {
    const out = new Writer();
    const record = payload as Record<string, unknown>;
    for (const [field, name, kind] of schema) writeField(out, field, kind, record[name]);
    if (out.size > 0) return out.done();
  }
  return utf8.encode(JSON.stringify(payload));
}

/** The binary form of a frame; throws when a field cannot be written (the caller sends JSON text instead). */
export function encodeFrame(frame: Frame): Uint8Array {
  const out = new Writer();
  const version = frame.v ?? 1;
  if (version) out.number(1, version);
  if (frame.type) out.text(2, frame.type);
  if (frame.id) out.text(3, frame.id);
  if (frame.ts) out.number(4, frame.ts);
  if (frame.payload !== undefined) out.chunk(5, encodePayload(frame.type, frame.payload));
  return out.done();
}

/** Reads one record field by field; every read is checked against the record's end. */
class Reader {
  pos: number;

  constructor(
    readonly bytes: Uint8Array,
    start: number,
    readonly end: number,
  ) {
    this.pos = start;
  }

  get atEnd(): boolean {
    return this.pos >= this.end;
  }

  /** The varint at the cursor, or undefined when it is cut off or longer than ten bytes. */
  varint(): number | undefined {
    let value = 0;
    let scale = 1;
    for (let i = 0; i < MAX_VARINT_BYTES && this.pos < this.end; i++) {
      const byte = this.bytes[this.pos++] as number;
      value += (byte % 0x80) * scale;
      if (byte < 0x80) return value;
      scale *= 0x80;
    }
    return undefined;
  }

  /** The bounds of a length-prefixed value, or undefined when its length runs past the record. */
  span(): [number, number] | undefined {
    const length = this.varint();
    if (length === undefined || length > this.end - this.pos) return undefined;
    const start = this.pos;
    this.pos += length;
    return [start, this.pos];
  }

  /** Moves past a value nobody asked for; false when the record must end here. */
  skip(wireType: number): boolean {
    switch (wireType) {
      case VARINT:
        return this.varint() !== undefined;
      case LENGTH:
        return this.span() !== undefined;
      case FIXED64:
      case FIXED32: {
        const width = wireType === FIXED64 ? 8 : 4;
        if (this.end - this.pos < width) return false;
        this.pos += width;
        return true;
      }
      default:
        return false;
    }
  }
}

/** Calls `onField` for each field until the record ends or turns malformed; `onField` returns whether it read the value. */
function readFields(reader: Reader, onField: (field: number, wireType: number) => boolean | "stop"): void {
  while (!reader.atEnd) {
    const tag = reader.varint();
    if (tag === undefined) return;
    const field = Math.floor(tag / 8);
    const wireType = tag % 8;
    const read = onField(field, wireType);
    if (read === "stop") return;
    if (!read && !reader.skip(wireType)) return;
  }
}

function isoTime(ms: number): string | undefined {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? undefined : date.toISOString();
}

function decodeRecord(bytes: Uint8Array, start: number, end: number, schema: PayloadSchema) {
  const record: Record<string, unknown> = {};
  const reader = new Reader(bytes, start, end);
  readFields(reader, (field, wireType) => {
    const entry = schema.find(([number]) => number === field);
    if (!entry) return false;
    const [, name, kind] = entry;
    if (kind === "s") {
      if (wireType !== LENGTH) return false;
      const span = reader.span();
      if (!span) return "stop";
      record[name] = utf8Text.decode(bytes.subarray(span[0], span[1]));
      return true;
    }
    if (wireType !== VARINT) return false;
    const value = reader.varint();
    if (value === undefined) return "stop";
    if (kind === "i") record[name] = value;
    else if (kind === "b") record[name] = value !== 0;
    else {
      const iso = isoTime(value);
      if (iso) record[name] = iso;
    }
    return true;
  });
  return record;
}

function jsonOrText(bytes: Uint8Array): unknown {
  const text = utf8Text.decode(bytes);
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function decodePayload(type: string, bytes: Uint8Array, start: number, end: number): unknown {
  const schema = PAYLOAD_SCHEMAS[type];
  if (!schema || bytes[start] === OPEN_BRACE) return jsonOrText(bytes.subarray(start, end));
  return decodeRecord(bytes, start, end, schema);
}

/**
 * A frame from its binary form. Never throws: it stops at the first malformed field and returns what it had
 * read; a frame without a type decodes with an empty type.
 */
export function decodeFrame(bytes: Uint8Array): Frame {
  const frame: Frame = { v: 1, type: "" };
  let payload: [number, number] | undefined;
  const reader = new Reader(bytes, 0, bytes.length);
  readFields(reader, (field, wireType) => {
    const expected = field === 1 || field === 4 ? VARINT : field >= 2 && field <= 5 ? LENGTH : -1;
    if (wireType !== expected) return false;
    if (expected === VARINT) {
      const value = reader.varint();
      if (value === undefined) return "stop";
      if (field === 1) frame.v = value;
      else frame.ts = value;
      return true;
    }
    const span = reader.span();
    if (!span) return "stop";
    if (field === 5) payload = span;
    else {
      const text = utf8Text.decode(bytes.subarray(span[0], span[1]));
      if (field === 2) frame.type = text;
      else frame.id = text;
    }
    return true;
  });
  if (payload) frame.payload = decodePayload(frame.type, bytes, payload[0], payload[1]);
  return frame;
}
