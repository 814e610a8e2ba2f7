import type { Frame, FramePayload } from "../frameCodec";
import { payloadSchema, schemaTypes } from "../frameSchemas";

/** A small seeded generator, so a failing case can be run again. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

const SAMPLE_CHARS = ["a", "Z", "0", " ", "ş", "İ", "ı", "é", "中", "😀", "{", '"', "\n", "\u00a0"];
const INTEGERS = [0, 1, 127, 128, 300, 2 ** 31, 2 ** 32 - 1, 2 ** 32, 2 ** 32 + 7, 2 ** 40 + 3, 2 ** 53 - 1];

export function randomText(random: () => number, maxLength = 24): string {
  const length = 1 + Math.floor(random() * maxLength);
  let text = "";
  for (let i = 0; i < length; i++) text += SAMPLE_CHARS[Math.floor(random() * SAMPLE_CHARS.length)];
  return text;
}

function randomInteger(random: () => number): number {
  return random() < 0.5
    ? (INTEGERS[Math.floor(random() * INTEGERS.length)] as number)
    : Math.floor(random() * 2 ** 53);
}

/** A payload of the type's layout with a random subset of its fields, each in its canonical form. */
export function randomPayload(type: string, random: () => number): FramePayload {
  const payload: FramePayload = {};
  for (const field of payloadSchema(type)?.fields ?? []) {
    if (random() < 0.3) continue;
    if (field.kind === "s") payload[field.name] = randomText(random);
    else if (field.kind === "i") payload[field.name] = randomInteger(random);
    else if (field.kind === "b") payload[field.name] = true;
    else payload[field.name] = new Date(1e12 + 1 + Math.floor(random() * 3e12)).toISOString();
  }
  return payload;
}

/** A frame of a random type that has a binary layout. */
export function randomFrame(random: () => number): Frame {
  const types = schemaTypes();
  const type = types[Math.floor(random() * types.length)] as string;
  const frame: Frame = { v: 1, type };
  if (random() < 0.7) frame.id = randomText(random, 36);
  if (random() < 0.3) frame.ts = randomInteger(random) || 1;
  if (random() < 0.9) frame.payload = randomPayload(type, random);
  return frame;
}
