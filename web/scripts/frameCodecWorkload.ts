// The frame codec benchmark's work, the same in Node and in a browser: a mixed set of frames encoded and
// decoded by the client's codec and by protobufjs on the same layouts, best of several interleaved rounds.
import type protobuf from "protobufjs";
import { decodeFrame, encodeFrame, type Frame } from "../src/api/live/frameCodec";
import { payloadSchema, schemaTypes } from "../src/api/live/frameSchemas";
import { type ProtobufLayouts, protobufLayouts } from "../src/api/live/testing/protobufLayouts";
import { randomFrame, seededRandom } from "../src/api/live/testing/randomFrames";

const timeFields = (type: string) =>
  (payloadSchema(type)?.fields ?? []).filter((field) => field.kind === "t").map((field) => field.name);

/** The same frame in protobufjs's own form: times as milliseconds. */
function protobufForm(frame: Frame): Frame {
  const payload = { ...(frame.payload as Record<string, unknown> | undefined) };
  for (const name of timeFields(frame.type))
    if (payload[name] !== undefined) payload[name] = Date.parse(payload[name] as string);
  return { ...frame, payload };
}

function roundTrip(frames: readonly Frame[]): number {
  let bytes = 0;
  for (const frame of frames) bytes += decodeFrame(encodeFrame(frame)).type.length;
  return bytes;
}

/**
 * protobufjs on the same frames. `sameShape` gives it the client's input and asks the client's output of
 * it: times in as ISO texts (parsed before encoding) and out as ISO texts (written after decoding), like
 * the client's codec; without it protobufjs gets milliseconds and leaves them as numbers.
 */
function protobufRoundTrip(layouts: ProtobufLayouts, frames: readonly Frame[], sameShape: boolean): number {
  let bytes = 0;
  for (const frame of frames) {
    const payloadType = layouts.payloads.get(frame.type) as protobuf.Type;
    const times = sameShape ? timeFields(frame.type) : [];
    const input = times.length ? protobufForm(frame).payload : frame.payload;
    const payload = payloadType.encode((input ?? {}) as Record<string, unknown>).finish();
    const wire = layouts.frame
      .encode({ v: frame.v, type: frame.type, id: frame.id, ts: frame.ts, payload })
      .finish();
    const read = layouts.frame.decode(wire) as unknown as { type: string; payload: Uint8Array };
    const message = payloadType.decode(read.payload) as unknown as Record<string, unknown>;
    for (const name of times)
      if (typeof message[name] === "number") message[name] = new Date(message[name] as number).toISOString();
    bytes += read.type.length;
  }
  return bytes;
}

export interface CodecFigures {
  frames: number;
  wireBytes: number;
  oursMs: number;
  /** protobufjs with the client's input and output shapes (times as ISO texts both ways). */
  protobufMs: number;
  /** protobufjs on its own shapes (times as milliseconds), for reference. */
  protobufRawMs: number;
  /** protobufjs's time (same shapes) over ours: above 1 when ours is faster. */
  ratio: number;
  byType: Record<string, { oursMs: number; protobufMs: number; ratio: number }>;
}

const bestOf = (rounds: number, run: () => unknown) => {
  let best = Number.POSITIVE_INFINITY;
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    best = Math.min(best, performance.now() - start);
  }
  return best;
};

/** Runs the comparison on `count` seeded frames, `repeat` passes per timing, best of `rounds`. */
export function runCodecBenchmark({ count = 2000, repeat = 20, rounds = 7 } = {}): CodecFigures {
  const random = seededRandom(20261216);
  const frames = Array.from({ length: count }, () => randomFrame(random));
  const raw = frames.map(protobufForm);
  const layouts = protobufLayouts();
  const passes = (work: () => unknown) => () => {
    for (let i = 0; i < repeat; i++) work();
  };
  // Warm both up before timing, then interleave their rounds so load on the machine falls on both.
  passes(() => roundTrip(frames))();
  passes(() => protobufRoundTrip(layouts, frames, true))();
  passes(() => protobufRoundTrip(layouts, raw, false))();
  let oursMs = Number.POSITIVE_INFINITY;
  let protobufMs = Number.POSITIVE_INFINITY;
  let protobufRawMs = Number.POSITIVE_INFINITY;
  for (let i = 0; i < rounds; i++) {
    oursMs = Math.min(
      oursMs,
      bestOf(
        1,
        passes(() => roundTrip(frames)),
      ),
    );
    protobufMs = Math.min(
      protobufMs,
      bestOf(
        1,
        passes(() => protobufRoundTrip(layouts, frames, true)),
      ),
    );
    protobufRawMs = Math.min(
      protobufRawMs,
      bestOf(
        1,
        passes(() => protobufRoundTrip(layouts, raw, false)),
      ),
    );
  }
  const byType: CodecFigures["byType"] = {};
  for (const type of schemaTypes()) {
    const ours = frames.filter((frame) => frame.type === type);
    const typeOurs = bestOf(
      rounds,
      passes(() => roundTrip(ours)),
    );
    const typeTheirs = bestOf(
      rounds,
      passes(() => protobufRoundTrip(layouts, ours, true)),
    );
    byType[type] = { oursMs: typeOurs, protobufMs: typeTheirs, ratio: typeTheirs / typeOurs };
  }
  const wireBytes = frames.reduce((sum, frame) => sum + encodeFrame(frame).length, 0);
  return { frames: count, wireBytes, oursMs, protobufMs, protobufRawMs, ratio: protobufMs / oursMs, byType };
}
