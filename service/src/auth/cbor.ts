/** The CBOR values that attestation objects and COSE keys use (definite lengths, no floats or tags). */
export type CborValue =
  number | string | boolean | null | undefined | Uint8Array | CborValue[] | Map<number | string, CborValue>;

const MAX_DEPTH = 16;

class Reader {
  constructor(
    readonly bytes: Uint8Array,
    public offset: number,
  ) {}

  take(length: number): Uint8Array {
    if (length > this.bytes.length - this.offset) throw new Error("cbor: truncated");
    const part = this.bytes.subarray(this.offset, this.offset + length);
    this.offset += length;
    return part;
  }

  uint(size: number): number {
    const part = this.take(size);
    let value = 0;
    for (const byte of part) value = value * 256 + byte;
    if (!Number.isSafeInteger(value)) throw new Error("cbor: integer too large");
    return value;
  }
}

function argument(reader: Reader, info: number): number {
  if (info < 24) return info;
  if (info === 24) return reader.uint(1);
  if (info === 25) return reader.uint(2);
  if (info === 26) return reader.uint(4);
  if (info === 27) return reader.uint(8);
  throw new Error("cbor: indefinite or reserved length");
}

function item(reader: Reader, depth: number): CborValue {
  if (depth > MAX_DEPTH) throw new Error("cbor: nested too deeply");
  const initial = reader.take(1)[0] as number;
  const major = initial >> 5;
  const info = initial & 31;
  if (major === 7) {
    if (info === 20) return false;
    if (info === 21) return true;
    if (info === 22) return null;
    if (info === 23) return undefined;
    throw new Error("cbor: unsupported simple value");
  }
  const value = argument(reader, info);
  switch (major) {
    case 0:
      return value;
    case 1:
      return -1 - value;
    case 2:
      return Uint8Array.from(reader.take(value));
    case 3:
      return new TextDecoder("utf-8", { fatal: true }).decode(reader.take(value));
    case 4: {
      if (value > reader.bytes.length) throw new Error("cbor: truncated");
      return Array.from({ length: value }, () => item(reader, depth + 1));
    }
    case 5: {
      if (value > reader.bytes.length) throw new Error("cbor: truncated");
      const map = new Map<number | string, CborValue>();
      for (let i = 0; i < value; i++) {
        const key = item(reader, depth + 1);
        if (typeof key !== "number" && typeof key !== "string") throw new Error("cbor: unsupported map key");
        if (map.has(key)) throw new Error("cbor: duplicate map key");
        map.set(key, item(reader, depth + 1));
      }
      return map;
    }
    default:
      throw new Error("cbor: tags are not supported");
  }
}

/** Decodes the first item at `offset` and tells where it ended (a COSE key is followed by more data). */
export function decodeCborItem(bytes: Uint8Array, offset = 0): { value: CborValue; end: number } {
  const reader = new Reader(bytes, offset);
  const value = item(reader, 0);
  return { value, end: reader.offset };
}

/** Decodes a buffer that holds exactly one item. */
export function decodeCbor(bytes: Uint8Array): CborValue {
  const { value, end } = decodeCborItem(bytes);
  if (end !== bytes.length) throw new Error("cbor: trailing bytes");
  return value;
}
