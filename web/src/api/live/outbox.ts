import { type KeyValueStorage, localStorageIfUsable } from "../../slots/platformStorage";
import type { Frame } from "./frameCodec";

/** One unsent message: the "msg.send" frame as first sent, and whether the service refused it. */
export interface OutboxEntry {
  frame: Frame;
  failed?: true;
}

export const OUTBOX_KEY_PREFIX = "zelk.outbox.v1.";

const outboxKey = (userId: string) => OUTBOX_KEY_PREFIX + userId;

function isMessageFrame(frame: unknown): frame is Frame & { id: string } {
  if (typeof frame !== "object" || frame === null) return false;
  const { v, type, id } = frame as Record<string, unknown>;
  return v === 1 && type === "msg.send" && typeof id === "string" && id !== "";
}

/** The user's entries in stored order; anything missing, malformed or unreadable reads as none. */
export function outboxRead(userId: string, storage = localStorageIfUsable()): OutboxEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(outboxKey(userId)) ?? "null");
    if (!Array.isArray(parsed)) return [];
    return parsed.flatMap((entry: unknown) => {
      if (typeof entry !== "object" || entry === null) return [];
      const { frame, failed } = entry as Record<string, unknown>;
      if (!isMessageFrame(frame)) return [];
      return [failed === true ? { frame, failed: true as const } : { frame }];
    });
  } catch {
    return [];
  }
}

/** Replaces the user's entries; false when storage refuses. */
export function outboxWrite(
  userId: string,
  entries: OutboxEntry[],
  storage: KeyValueStorage | undefined = localStorageIfUsable(),
): boolean {
  if (!storage) return false;
  try {
    storage.setItem(outboxKey(userId), JSON.stringify(entries));
    return true;
  } catch {
    return false;
  }
}

/** Appends a "msg.send" frame, replacing an entry with the same id (whose failed mark it keeps). */
export function outboxPut(userId: string, frame: Frame, storage = localStorageIfUsable()): boolean {
  if (!isMessageFrame(frame)) return false;
  const entries = outboxRead(userId, storage);
  const previous = entries.find((entry) => entry.frame.id === frame.id);
  const kept = entries.filter((entry) => entry !== previous);
  kept.push(previous?.failed ? { frame, failed: true } : { frame });
  return outboxWrite(userId, kept, storage);
}

/** Frames the connection sends again on every open. */
export function outboxPending(userId: string, storage = localStorageIfUsable()): Frame[] {
  return outboxRead(userId, storage)
    .filter((entry) => !entry.failed)
    .map((entry) => entry.frame);
}

/** Frames the service refused; they wait for a manual retry. */
export function outboxFailed(userId: string, storage = localStorageIfUsable()): Frame[] {
  return outboxRead(userId, storage)
    .filter((entry) => entry.failed)
    .map((entry) => entry.frame);
}

function rewrite(
  userId: string,
  id: string,
  change: (entry: OutboxEntry) => OutboxEntry | undefined,
  storage: KeyValueStorage | undefined,
): boolean {
  const entries = outboxRead(userId, storage);
  if (!entries.some((entry) => entry.frame.id === id)) return true;
  const next = entries.flatMap((entry) => {
    if (entry.frame.id !== id) return [entry];
    const changed = change(entry);
    return changed ? [changed] : [];
  });
  return outboxWrite(userId, next, storage);
}

export function outboxMarkFailed(userId: string, id: string, storage = localStorageIfUsable()): boolean {
  return rewrite(userId, id, (entry) => ({ frame: entry.frame, failed: true }), storage);
}

/** Clears the failed mark; the entry keeps its place. */
export function outboxClearFailed(userId: string, id: string, storage = localStorageIfUsable()): boolean {
  return rewrite(userId, id, (entry) => ({ frame: entry.frame }), storage);
}

export function outboxRemove(userId: string, id: string, storage = localStorageIfUsable()): boolean {
  return rewrite(userId, id, () => undefined, storage);
}
