// Frame types arrive with every frame: a known one is matched byte for byte and handed out as the one
// shared text, instead of a new text that the schema lookup would then have to hash.
import { schemaTypes } from "./frameSchemas";
import { readUtf8 } from "./utf8Text";

/** Types that carry JSON text, besides those with a binary layout. */
const JSON_TYPES = ["ping", "pong", "msg.update", "location.live.update", "friend.event"];

interface KnownName {
  readonly text: string;
  readonly bytes: Uint8Array;
}

/** Known names by their length in bytes. */
const BY_LENGTH: KnownName[][] = [];
const encoder = new TextEncoder();
for (const text of [...schemaTypes(), ...JSON_TYPES]) {
  const bytes = encoder.encode(text);
  BY_LENGTH[bytes.length] ??= [];
  BY_LENGTH[bytes.length]?.push({ text, bytes });
}

function sameBytes(name: Uint8Array, bytes: Uint8Array, start: number): boolean {
  for (let i = 0; i < name.length; i++) if (name[i] !== bytes[start + i]) return false;
  return true;
}

/** The frame type written in a byte range. */
export function frameTypeAt(bytes: Uint8Array, start: number, end: number): string {
  const candidates = BY_LENGTH[end - start];
  if (candidates !== undefined)
    for (const name of candidates) if (sameBytes(name.bytes, bytes, start)) return name.text;
  return readUtf8(bytes, start, end);
}
