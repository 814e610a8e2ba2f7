// The frame layouts described to protobufjs, used as an independent reader and writer by the codec's tests and
// its benchmark. Development only: never imported by the client.
import protobuf from "protobufjs";
import { payloadSchema, schemaTypes } from "../frameSchemas";

export interface ProtobufLayouts {
  frame: protobuf.Type;
  /** The payload layout of each frame type that has one. */
  payloads: Map<string, protobuf.Type>;
}

export function protobufLayouts(): ProtobufLayouts {
  const root = new protobuf.Root();
  const frame = new protobuf.Type("Frame")
    .add(new protobuf.Field("v", 1, "uint64"))
    .add(new protobuf.Field("type", 2, "string"))
    .add(new protobuf.Field("id", 3, "string"))
    .add(new protobuf.Field("ts", 4, "uint64"))
    .add(new protobuf.Field("payload", 5, "bytes"));
  root.add(frame);
  const payloads = new Map<string, protobuf.Type>();
  for (const type of schemaTypes()) {
    const message = new protobuf.Type(`P${payloads.size}`);
    for (const field of payloadSchema(type)?.fields ?? []) {
      const kind = field.kind === "s" ? "string" : field.kind === "b" ? "bool" : "uint64";
      message.add(new protobuf.Field(field.name, field.no, kind));
    }
    root.add(message);
    payloads.set(type, message);
  }
  root.resolveAll();
  return { frame, payloads };
}
