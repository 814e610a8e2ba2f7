import type { Frame } from "./frameCodec";

/** The "msg.new" frame of a stored message as clients read it. */
export function newMessageFrame(message: Record<string, unknown>): Frame {
  return { v: 1, type: "msg.new", payload: { viewed: false, ...message } };
}
