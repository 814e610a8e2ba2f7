import { type FieldKind, type PayloadSchema, payloadSchema } from "./frameSchemas";
import { frameTypeAt } from "./frameTypeNames";
import { readUtf8 } from "./utf8Text";
import { ByteWriter, FieldReader, LENGTH_DELIMITED, VARINT } from "./wireBytes";

/** One unit of the live socket, in both directions. */
export interface Frame {
  /** Protocol version; 1 in every frame the client builds. */
  v: number;
  type: string;
  /** Client-chosen id (a random UUID); replies echo it. */
  id?: string;
  /** Set by the service; the client neither sets nor reads it. */
  ts?: number;
  /** Type-specific fields: a record, or the raw text of a payload that was not valid JSON. */
  payload?: unknown;
}

export type FramePayload = Record<string, unknown>;

const FIELD_V = 1;
const FIELD_TYPE = 2;
const FIELD_ID = 3;
const FIELD_TS = 4;
const FIELD_PAYLOAD = 5;
const OPEN_BRACE = 0x7b;
/** Numbers above this are milliseconds; smaller ones are seconds. */
const MILLISECONDS_FROM = 1e12;

function isRecord(value: unknown): value is FramePayload {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  return value === undefined || value === null ? "" : String(value);
}

function asInteger(value: unknown): number | undefined {
  const number = Number(value);
  if (Number.isNaN(number)) return undefined;
  return number !== 0 || value === 0 || value === "0" ? number : undefined;
}

function asTimeMs(value: unknown): number {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return 0;
    return Math.floor(value > MILLISECONDS_FROM ? value : value * 1000);
  }
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? 0 : parsed;
  }
  return 0;
}

/** Writes the schema's fields of a payload; returns whether any field was written. */
function writeFields(out: ByteWriter, schema: PayloadSchema, payload: FramePayload): boolean {
  const before = out.size;
  for (const field of schema.fields) {
    const value = payload[field.name];
    switch (field.kind) {
      case "s": {
        const text = asText(value);
        if (text) {
          out.tag(field.no, field.wireType);
          out.text(text);
        }
        break;
      }
      case "i": {
        const number = asInteger(value);
        if (number !== undefined) {
          out.tag(field.no, field.wireType);
          out.varint(number);
        }
        break;
      }
      case "b":
        if (value === true || value === 1 || value === "true") {
          out.tag(field.no, field.wireType);
          out.varint(1);
        }
        break;
      case "t": {
        const ms = asTimeMs(value);
        if (ms !== 0) {
          out.tag(field.no, field.wireType);
          out.varint(ms);
        }
        break;
      }
    }
  }
  return out.size > before;
}

/** The payload with its type's schema, or as JSON text when there is none or it yields no field. */
function writePayload(out: ByteWriter, type: string, payload: unknown): void {
  const schema = payloadSchema(type);
  if (schema && isRecord(payload) && writeFields(out, schema, payload)) return;
  const json = JSON.stringify(payload);
  if (json === undefined) throw new TypeError("payload has no JSON form");
  out.utf8(json);
}

function writeFrame(out: ByteWriter, frame: Frame): void {
  const v = frame.v ?? 1;
  if (v !== 0) {
    out.tag(FIELD_V, VARINT);
    out.varint(v);
  }
  if (frame.type) {
    out.tag(FIELD_TYPE, LENGTH_DELIMITED);
    out.text(frame.type);
  }
  if (frame.id) {
    out.tag(FIELD_ID, LENGTH_DELIMITED);
    out.text(frame.id);
  }
  if (frame.ts) {
    out.tag(FIELD_TS, VARINT);
    out.varint(frame.ts);
  }
  if (frame.payload !== undefined && frame.payload !== null) {
    out.tag(FIELD_PAYLOAD, LENGTH_DELIMITED);
    const start = out.openDelimited();
    writePayload(out, frame.type, frame.payload);
    out.closeDelimited(start);
  }
}

/** The writer kept between frames; taken while a frame is written, so a nested call gets its own. */
let idleWriter: ByteWriter | undefined = new ByteWriter();

/**
 * The binary form of a frame. Throws when a value has no binary form (an integer field holding a
 * fraction or a negative number, a payload without a JSON form); the caller then sends JSON text.
 */
export function encodeFrame(frame: Frame): Uint8Array {
  const out = idleWriter ?? new ByteWriter();
  idleWriter = undefined;
  try {
    writeFrame(out, frame);
    return out.finish();
  } finally {
    out.reset();
    idleWriter = out;
  }
}

/** JSON text, or the raw text when it does not parse. */
function parseJsonOrText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** An ISO-8601 text of milliseconds since 1970, or undefined outside the range a date can hold. */
function isoTime(ms: number): string | undefined {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? undefined : date.toISOString();
}

function varintValue(kind: FieldKind, value: number): unknown {
  if (kind === "i") return value;
  if (kind === "b") return value !== 0;
  if (kind === "t") return isoTime(value);
  return undefined;
}

/** The schema's fields of a binary payload; stops at the first malformed field, keeping what it read. */
function decodeRecord(schema: PayloadSchema, bytes: Uint8Array, start: number, end: number): FramePayload {
  const record: FramePayload = {};
  const reader = new FieldReader(bytes, start, end);
  while (reader.next()) {
    const field = schema.byNumber[reader.field];
    if (field === undefined) continue;
    if (reader.wireType === LENGTH_DELIMITED) {
      if (field.kind === "s") record[field.name] = reader.text();
    } else if (field.kind !== "s") {
      const decoded = varintValue(field.kind, reader.value);
      if (decoded !== undefined) record[field.name] = decoded;
    }
  }
  return record;
}

function decodePayload(type: string, bytes: Uint8Array, start: number, end: number): unknown {
  const schema = payloadSchema(type);
  if (!schema || (end > start && bytes[start] === OPEN_BRACE))
    return parseJsonOrText(readUtf8(bytes, start, end));
  return decodeRecord(schema, bytes, start, end);
}

/**
 * Reads a binary frame. Never throws and never reads outside `bytes`: at the first malformed field it
 * returns what it has read so far; a frame without a type reads as type "" and version 1.
 */
export function decodeFrame(bytes: Uint8Array): Frame {
  const frame: Frame = { v: 1, type: "" };
  const reader = new FieldReader(bytes, 0, bytes.length);
  let payloadStart = -1;
  let payloadEnd = -1;
  while (reader.next()) {
    if (reader.wireType === VARINT) {
      if (reader.field === FIELD_V) frame.v = reader.value;
      else if (reader.field === FIELD_TS) frame.ts = reader.value;
    } else if (reader.field === FIELD_TYPE) frame.type = frameTypeAt(bytes, reader.value, reader.valueEnd);
    else if (reader.field === FIELD_ID) frame.id = reader.text();
    else if (reader.field === FIELD_PAYLOAD) {
      payloadStart = reader.value;
      payloadEnd = reader.valueEnd;
    }
  }
  if (payloadStart >= 0) frame.payload = decodePayload(frame.type, bytes, payloadStart, payloadEnd);
  return frame;
}
