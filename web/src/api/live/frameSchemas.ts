import { LENGTH_DELIMITED, VARINT } from "./wireBytes";

/** How a payload field travels: s text, i integer, b boolean (written as 1), t time in milliseconds. */
export type FieldKind = "s" | "i" | "b" | "t";

export interface SchemaField {
  readonly no: number;
  readonly name: string;
  readonly kind: FieldKind;
  /** The wire type of its kind: text is length-delimited, the others are varints. */
  readonly wireType: number;
}

type FieldList = readonly (readonly [number, string, FieldKind])[];

/**
 * The binary payload layouts by frame type. Numbers are part of the wire format: never renumber a field;
 * a new field takes a new number, which older readers skip.
 */
const LAYOUTS: Record<string, FieldList> = {
  "hello.ok": [
    [1, "user_id", "s"],
    [2, "device_id", "s"],
    [3, "username", "s"],
    [4, "server_time", "i"],
    [5, "instance", "s"],
  ],
  "msg.send": [
    [1, "conversation_id", "s"],
    [2, "kind", "s"],
    [3, "body", "s"],
    [4, "ciphertext", "s"],
    [5, "reply_to", "s"],
    [6, "ratchet_header", "s"],
  ],
  "msg.ok": [
    [1, "message_id", "s"],
    [2, "conversation_id", "s"],
    [3, "seq", "i"],
    [4, "created_at", "s"],
  ],
  "msg.new": [
    [1, "id", "s"],
    [2, "conversation_id", "s"],
    [3, "sender_id", "s"],
    [4, "sender_device_id", "s"],
    [5, "seq", "i"],
    [6, "client_id", "s"],
    [7, "kind", "s"],
    [8, "body", "s"],
    [9, "ciphertext", "s"],
    [10, "created_at", "t"],
    [11, "reply_to", "s"],
    [12, "ratchet_header", "s"],
    [13, "deleted_at", "s"],
    // Disappearing and view-once messages: without these two a binary frame would lose them.
    [14, "expires_at", "s"],
    [15, "viewed", "b"],
  ],
  "msg.delivered": [
    [1, "conversation_id", "s"],
    [2, "message_id", "s"],
    [3, "seq", "i"],
    [4, "user_id", "s"],
  ],
  "msg.read": [
    [1, "conversation_id", "s"],
    [2, "seq", "i"],
    [3, "user_id", "s"],
  ],
  "msg.delete": [
    [1, "conversation_id", "s"],
    [2, "message_id", "s"],
  ],
  "msg.deleted": [
    [1, "conversation_id", "s"],
    [2, "message_id", "s"],
    [3, "seq", "i"],
    [4, "user_id", "s"],
  ],
  typing: [
    [1, "conversation_id", "s"],
    [2, "user_id", "s"],
    [3, "on", "b"],
  ],
  presence: [
    [1, "user_id", "s"],
    [2, "state", "s"],
    [3, "last_seen", "s"],
    [4, "platform", "s"],
  ],
  sync: [
    [1, "conversation_id", "s"],
    [2, "after_seq", "i"],
  ],
  error: [
    [1, "code", "s"],
    [2, "message", "s"],
    [3, "retryable", "b"],
  ],
  "flood.wait": [
    [1, "code", "s"],
    [2, "retry_after", "i"],
    [3, "message", "s"],
  ],
  "call.invite": [
    [1, "call_id", "s"],
    [2, "conversation_id", "s"],
    [3, "media", "s"],
    [4, "sdp", "s"],
    [5, "caller_id", "s"],
    [6, "caller_name", "s"],
    [7, "sfu", "b"],
    [8, "group", "b"],
  ],
  "call.answer": [
    [1, "call_id", "s"],
    [2, "sdp", "s"],
    [3, "sfu", "b"],
  ],
  "call.ice": [
    [1, "call_id", "s"],
    [2, "candidate", "s"],
    [3, "sdp_mid", "s"],
    [4, "sdp_mline_index", "i"],
  ],
  "call.hangup": [
    [1, "call_id", "s"],
    [2, "reason", "s"],
    [3, "user_id", "s"],
  ],
  "call.reject": [[1, "call_id", "s"]],
  "call.busy": [[1, "call_id", "s"]],
  "call.ringing": [[1, "call_id", "s"]],
};

export interface PayloadSchema {
  /** In field-number order: the order fields are written in. */
  readonly fields: readonly SchemaField[];
  /** Indexed by field number; a number the layout does not list reads as undefined. */
  readonly byNumber: readonly (SchemaField | undefined)[];
}

function schemaOf(list: FieldList): PayloadSchema {
  const fields = list.map(([no, name, kind]) => ({
    no,
    name,
    kind,
    wireType: kind === "s" ? LENGTH_DELIMITED : VARINT,
  }));
  const highest = Math.max(...fields.map((field) => field.no));
  const byNumber = Array.from({ length: highest + 1 }, (_, no) => fields.find((field) => field.no === no));
  return { fields, byNumber };
}

const SCHEMAS: ReadonlyMap<string, PayloadSchema> = new Map(
  Object.entries(LAYOUTS).map(([type, list]) => [type, schemaOf(list)]),
);

/** The binary layout of a frame type's payload, or undefined when it travels as JSON text. */
export function payloadSchema(type: string): PayloadSchema | undefined {
  return SCHEMAS.get(type);
}

/** Every frame type with a binary layout (tests and benchmarks build frames from them). */
export function schemaTypes(): string[] {
  return [...SCHEMAS.keys()];
}
