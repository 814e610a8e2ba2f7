import { describe, expect, it } from "vitest";
import type { WebSocket } from "ws";
import { CLOSE, LiveHub, MAX_UNREAD_BYTES } from "./hub";

function fakeSocket(bufferedAmount: number) {
  const sent: unknown[] = [];
  const closed: number[] = [];
  const ws = {
    OPEN: 1,
    readyState: 1,
    bufferedAmount,
    send: (wire: unknown) => sent.push(wire),
    close: (code: number) => closed.push(code),
    once: () => ws,
  };
  return { ws: ws as unknown as WebSocket, sent, closed };
}

describe("live hub delivery", () => {
  it("cuts a socket whose reader lets the send buffer pile up, and still reaches the others", () => {
    const hub = new LiveHub();
    const reading = fakeSocket(0);
    const stalled = fakeSocket(MAX_UNREAD_BYTES + 1);
    hub.add({ userId: "u", deviceId: "d1", ws: reading.ws } as never);
    hub.add({ userId: "u", deviceId: "d2", ws: stalled.ws } as never);

    expect(hub.sendToUsers(["u"], { v: 1, type: "typing", payload: { conversation_id: "c" } })).toBe(1);
    expect(reading.sent).toHaveLength(1);
    expect(stalled.sent).toHaveLength(0);
    expect(stalled.closed).toEqual([CLOSE.notReading]);
  });
});
