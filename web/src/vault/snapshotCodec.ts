/**
 * The snapshot's JSON text, built and encoded in slices so a large store never holds the main thread
 * for long: after each slice of about `sliceMs` the encoder yields to the event loop.
 */
export interface SliceControl {
  now(): number;
  yieldToEventLoop(): Promise<void>;
  sliceMs: number;
}

export async function encodeSnapshot(
  entries: ReadonlyArray<readonly [string, string]>,
  control: SliceControl,
): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  const chunks: Uint8Array[] = [];
  let pieces: string[] = [];
  let sliceStart = control.now();
  const flushPieces = () => {
    if (pieces.length > 0) chunks.push(encoder.encode(pieces.join("")));
    pieces = [];
  };
  pieces.push("{");
  for (let index = 0; index < entries.length; index++) {
    const [key, value] = entries[index] as readonly [string, string];
    pieces.push(`${index > 0 ? "," : ""}${JSON.stringify(key)}:${JSON.stringify(value)}`);
    if (control.now() - sliceStart >= control.sliceMs) {
      flushPieces();
      await control.yieldToEventLoop();
      sliceStart = control.now();
    }
  }
  pieces.push("}");
  flushPieces();
  return concatBytes(chunks);
}

function concatBytes(chunks: Uint8Array[]): Uint8Array {
  const total = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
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
