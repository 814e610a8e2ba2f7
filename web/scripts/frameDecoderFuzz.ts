// Fuzzing of the client's frame decoder: random bytes and mutations of valid frames. Every input must
// decode without throwing, quickly, and without reading past its end.
import { decodeFrame, encodeFrame } from "../src/api/live/frameCodec";
import { randomFrame, seededRandom } from "../src/api/live/testing/randomFrames";

/** Bytes that never occur in an input; the input is followed by them, so reading past its end shows. */
const SENTINEL = 0x5a;
const SENTINEL_TEXT = "Z";
const PADDING = 64;
const ISO_TIME = /^[+-]?\d{4,6}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;
/** One input taking longer than this counts as a hang. */
const SLOW_INPUT_MS = 250;

export interface FuzzFailure {
  kind: "threw" | "over-read" | "too long" | "slow";
  input: string;
  detail: string;
}

export interface FuzzOutcome {
  inputs: number;
  seconds: number;
  failures: FuzzFailure[];
}

type Random = () => number;

const pick = (random: Random, below: number) => Math.floor(random() * below);

function randomBytes(random: Random, length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = pick(random, 256);
  return bytes;
}

/** A valid frame changed in one to four places: bytes replaced, flipped, inserted, removed, cut or lengthened. */
function mutate(random: Random, source: Uint8Array): Uint8Array {
  let bytes = Array.from(source);
  for (let round = 1 + pick(random, 4); round > 0; round--) {
    const at = pick(random, bytes.length + 1);
    switch (pick(random, 6)) {
      case 0:
        bytes[at] = pick(random, 256);
        break;
      case 1:
        bytes[at] = ((bytes[at] ?? 0) ^ (1 << pick(random, 8))) & 0xff;
        break;
      case 2:
        bytes.splice(at, 0, ...randomBytes(random, 1 + pick(random, 8)));
        break;
      case 3:
        bytes.splice(at, 1 + pick(random, 8));
        break;
      case 4:
        bytes = bytes.slice(0, at);
        break;
      default:
        // A huge or overlong varint where a length or tag was.
        bytes.splice(at, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f);
    }
  }
  return Uint8Array.from(bytes.slice(0, 1 << 16));
}

/** The input placed in a larger buffer, followed by sentinel bytes; the input itself holds none. */
function framed(input: Uint8Array): Uint8Array {
  const buffer = new Uint8Array(PADDING + input.length + PADDING).fill(SENTINEL);
  for (let i = 0; i < input.length; i++)
    buffer[PADDING + i] = input[i] === SENTINEL ? SENTINEL + 1 : (input[i] as number);
  return buffer.subarray(PADDING, PADDING + input.length);
}

function textsOf(value: unknown, into: string[] = []): string[] {
  if (typeof value === "string") into.push(value);
  else if (value && typeof value === "object") for (const item of Object.values(value)) textsOf(item, into);
  return into;
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");

function timeToDecode(input: Uint8Array): number {
  const started = performance.now();
  decodeFrame(input);
  return performance.now() - started;
}

function check(input: Uint8Array): FuzzFailure | undefined {
  const started = performance.now();
  let texts: string[];
  try {
    const frame = decodeFrame(input);
    texts = textsOf(frame);
  } catch (error) {
    return { kind: "threw", input: hex(input), detail: String(error) };
  }
  // A pause of the machine or the collector makes one decoding late; a slow input is slow every time.
  if (performance.now() - started > SLOW_INPUT_MS) {
    const took = Math.min(timeToDecode(input), timeToDecode(input), timeToDecode(input));
    if (took > SLOW_INPUT_MS) return { kind: "slow", input: hex(input), detail: `${took.toFixed(0)} ms` };
  }
  let total = 0;
  // Times are written from numbers, not read from bytes: they end in "Z" and may be longer than their bytes.
  for (const text of texts.filter((one) => !ISO_TIME.test(one))) {
    if (text.includes(SENTINEL_TEXT))
      return { kind: "over-read", input: hex(input), detail: text.slice(0, 80) };
    total += text.length;
  }
  // Each input byte gives at most one character (an undecodable byte becomes one replacement character).
  if (total > input.length) return { kind: "too long", input: hex(input), detail: `${total} characters` };
  return undefined;
}

/** Runs until `inputs` inputs or `seconds` have passed, whichever comes first. */
export function fuzzFrameDecoder({ inputs = 3_000_000, seconds = 600, seed = 1 } = {}): FuzzOutcome {
  const random = seededRandom(seed);
  const valid = Array.from({ length: 512 }, () => encodeFrame(randomFrame(random)));
  const failures: FuzzFailure[] = [];
  const started = performance.now();
  let done = 0;
  while (done < inputs && performance.now() - started < seconds * 1000) {
    const input =
      done % 4 === 0
        ? randomBytes(random, pick(random, 96))
        : mutate(random, valid[pick(random, valid.length)] as Uint8Array);
    const failure = check(framed(input));
    if (failure && failures.length < 20) failures.push(failure);
    done += 1;
  }
  return { inputs: done, seconds: (performance.now() - started) / 1000, failures };
}
