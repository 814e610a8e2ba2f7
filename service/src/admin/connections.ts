import type { WebSocket } from "ws";
import type { Clock } from "../clock";
import type { LiveHub, LiveSocket } from "../live/hub";

const MAX_DEVICES = 2000;
const MAX_EVENTS = 500;
const EVENT_WINDOW_MS = 3_600_000;
/** Clients ping every 25 s; a device silent for longer than its pong time-out is waiting. */
const SIGNAL_LATE_MS = 45_000;

interface DeviceRecord {
  user_id: string;
  device_id: string;
  connected_at: string;
  last_signal_at: string;
  sockets: Set<WebSocket>;
  reconnects: number;
  interruptions: number;
  calls_signalled: number;
  last_close_reason: string;
  last_close_at: string;
  lastSignal: number;
}

export interface ConnectionEvent {
  at: string;
  user_id: string;
  device_id: string;
  reason: string;
}

/** Why a socket closed, from its close code. */
export function closeReason(code: number): string {
  if (code === 1000) return "normal";
  if (code === 1001) return "going_away";
  if (code === 4401) return "session-revoked";
  if (code === 1006) return "transport_error";
  if (code === 1008) return "flood";
  return "peer";
}

const EXPECTED = new Set(["normal", "going_away", "session-revoked", "replaced", "kick"]);

/** What the live sockets did, per device and as a short history, for the connection monitor. */
export function connectionLog(hub: LiveHub, clock: Clock) {
  const devices = new Map<string, DeviceRecord>();
  const events: ConnectionEvent[] = [];
  const iso = (ms: number) => new Date(ms).toISOString();
  const remember = (event: ConnectionEvent) => {
    events.push(event);
    if (events.length > MAX_EVENTS) events.shift();
  };

  hub.watch((socket: LiveSocket) => {
    const now = clock.now();
    const known = devices.get(socket.deviceId);
    const record: DeviceRecord = known ?? {
      user_id: socket.userId,
      device_id: socket.deviceId,
      connected_at: "",
      last_signal_at: "",
      sockets: new Set(),
      reconnects: -1,
      interruptions: 0,
      calls_signalled: 0,
      last_close_reason: "",
      last_close_at: "",
      lastSignal: 0,
    };
    record.reconnects += 1;
    record.sockets.add(socket.ws);
    record.connected_at = iso(now);
    record.last_signal_at = iso(now);
    record.lastSignal = now;
    devices.delete(socket.deviceId);
    devices.set(socket.deviceId, record);
    if (devices.size > MAX_DEVICES) devices.delete(devices.keys().next().value as string);
    remember({ at: iso(now), user_id: socket.userId, device_id: socket.deviceId, reason: "connected" });

    socket.ws.on("message", () => {
      record.lastSignal = clock.now();
      record.last_signal_at = iso(record.lastSignal);
    });
    socket.ws.once("close", (code: number) => {
      const at = clock.now();
      const reason = closeReason(code);
      record.sockets.delete(socket.ws);
      record.last_close_reason = reason;
      record.last_close_at = iso(at);
      if (!EXPECTED.has(reason)) record.interruptions += 1;
      remember({ at: iso(at), user_id: socket.userId, device_id: socket.deviceId, reason });
    });
  });

  const state = (record: DeviceRecord, now: number) => {
    if (record.sockets.size === 0) return "disconnected";
    if ([...record.sockets].some((ws) => ws.readyState === ws.CLOSING)) return "closing";
    return now - record.lastSignal > SIGNAL_LATE_MS ? "waiting" : "connected";
  };

  return {
    snapshot(now: number) {
      const since = now - EVENT_WINDOW_MS;
      return {
        devices: [...devices.values()].reverse().map(({ sockets: _, lastSignal: __, ...record }) => ({
          ...record,
          state: state(devices.get(record.device_id) as DeviceRecord, now),
        })),
        events: events.filter((event) => Date.parse(event.at) >= since).reverse(),
        truncated: devices.size >= MAX_DEVICES || events.length >= MAX_EVENTS,
      };
    },
  };
}

export type ConnectionLog = ReturnType<typeof connectionLog>;
