/**
 * The snapshot's JSON text as UTF-8, built in slices so a large store never holds the main thread for
 * long: after each slice of about `sliceMs` the encoder yields to the event loop.
 */
export interface SliceControl {
  now(): number;
  yieldToEventLoop(): Promise<void>;
  sliceMs: number;
}

interface EncodedMember {
  value: string;
  bytes: Uint8Array;
}

const OPEN = new Uint8Array([0x7b]);
const COMMA = new Uint8Array([0x2c]);
const CLOSE = new Uint8Array([0x7d]);

/**
 * Keeps every member's encoded bytes between writes, so a write re-encodes only the members that
 * changed (ratchet state changes with every message; histories rarely).
 */
export class SnapshotEncoder {
  private readonly members = new Map<string, EncodedMember>();
  private readonly encoder = new TextEncoder();

  async encode(
    entries: ReadonlyArray<readonly [string, string]>,
    control: SliceControl,
  ): Promise<Uint8Array> {
    const slicer = new Slicer(control);
    const parts: Uint8Array[] = [OPEN];
    const present = new Set<string>();
    for (const [key, value] of entries) {
      present.add(key);
      let member = this.members.get(key);
      if (member?.value !== value) {
        member = { value, bytes: this.encoder.encode(`${JSON.stringify(key)}:${JSON.stringify(value)}`) };
        this.members.set(key, member);
      }
      if (parts.length > 1) parts.push(COMMA);
      parts.push(member.bytes);
      await slicer.maybeYield();
    }
    parts.push(CLOSE);
    for (const key of [...this.members.keys()]) if (!present.has(key)) this.members.delete(key);
    return concatSliced(parts, slicer);
  }
}

class Slicer {
  private sliceStart: number;
  constructor(private readonly control: SliceControl) {
    this.sliceStart = control.now();
  }
  async maybeYield(): Promise<void> {
    if (this.control.now() - this.sliceStart < this.control.sliceMs) return;
    await this.control.yieldToEventLoop();
    this.sliceStart = this.control.now();
  }
}

async function concatSliced(parts: Uint8Array[], slicer: Slicer): Promise<Uint8Array> {
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.length;
    await slicer.maybeYield();
  }
  return bytes;
}

/** The text members of a snapshot, or undefined when it is not a JSON object. */
export function decodeSnapshot(bytes: Uint8Array): Map<string, string> | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    return undefined;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return undefined;
  const entries = new Map<string, string>();
  for (const [key, value] of Object.entries(parsed)) {
    if (typeof value === "string") entries.set(key, value);
  }
  return entries;
}
