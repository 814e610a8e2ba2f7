import type { WebSocket } from "ws";
import type { Caller } from "../tokens";
import { encodeFrame, type Frame } from "./frameCodec";

/** Close codes the service uses on the live socket. */
export const CLOSE = {
  /** The service is stopping. */
  goingAway: 1001,
  /** The client stopped reading: more than `MAX_UNREAD_BYTES` wait in its send buffer. */
  notReading: 1008,
  /** The session behind the socket ended (signed out, device removed). */
  sessionEnded: 4401,
} as const;

/** What may wait unread for one socket; a client that lets more pile up is cut rather than held in memory. */
export const MAX_UNREAD_BYTES = 4 * 1024 * 1024;

export interface LiveSocket extends Caller {
  ws: WebSocket;
}

/** The binary form of a frame, or its JSON text when a field cannot be written in binary. */
export function wireForm(frame: Frame): Uint8Array | string {
  try {
    return encodeFrame(frame);
  } catch {
    return JSON.stringify(frame);
  }
}

/** Sends on an open socket; false when it is not open or its reader fell too far behind (it is then closed). */
export function deliver(ws: WebSocket, wire: Uint8Array | string): boolean {
  if (ws.readyState !== ws.OPEN) return false;
  if (ws.bufferedAmount > MAX_UNREAD_BYTES) {
    ws.close(CLOSE.notReading);
    return false;
  }
  ws.send(wire);
  return true;
}

export function sendFrame(ws: WebSocket, frame: Frame): void {
  deliver(ws, wireForm(frame));
}

/** Every open live socket, by user, and what reaches them. */
export class LiveHub {
  private readonly byUser = new Map<string, Set<LiveSocket>>();
  private readonly watchers: ((socket: LiveSocket) => void)[] = [];

  /** Calls `watcher` with every socket added from now on. */
  watch(watcher: (socket: LiveSocket) => void): void {
    this.watchers.push(watcher);
  }

  add(socket: LiveSocket): void {
    for (const watcher of this.watchers) watcher(socket);
    let sockets = this.byUser.get(socket.userId);
    if (!sockets) {
      sockets = new Set();
      this.byUser.set(socket.userId, sockets);
    }
    sockets.add(socket);
    socket.ws.once("close", () => {
      sockets.delete(socket);
      if (sockets.size === 0 && this.byUser.get(socket.userId) === sockets) this.byUser.delete(socket.userId);
    });
  }

  socketsOf(userId: string): LiveSocket[] {
    return [...(this.byUser.get(userId) ?? [])];
  }

  all(): LiveSocket[] {
    return [...this.byUser.values()].flatMap((sockets) => [...sockets]);
  }

  /** Sends one frame to every connected device of the users (each user once), except the `skip` socket. */
  sendToUsers(userIds: Iterable<string>, frame: Frame, skip?: WebSocket): number {
    const wire = wireForm(frame);
    let sent = 0;
    for (const userId of new Set(userIds)) {
      for (const socket of this.socketsOf(userId)) {
        if (socket.ws !== skip && deliver(socket.ws, wire)) sent += 1;
      }
    }
    return sent;
  }

  /** Closes the sockets of one device, as when its session ends. */
  closeDevice(deviceId: string, code: number = CLOSE.sessionEnded): void {
    for (const socket of this.all()) if (socket.deviceId === deviceId) socket.ws.close(code);
  }

  /** Cuts a user's sockets without a closing handshake, as a network drop would. */
  dropUser(userId: string): number {
    const sockets = this.socketsOf(userId);
    for (const socket of sockets) socket.ws.terminate();
    return sockets.length;
  }

  closeAll(): void {
    for (const socket of this.all()) socket.ws.terminate();
  }
}
