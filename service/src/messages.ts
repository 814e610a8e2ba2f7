import type { WebSocket } from "ws";
import type { ServiceContext } from "./context";
import { memberConversation, memberIds } from "./conversations";
import type { Db } from "./db";
import { HttpError } from "./http";
import { newMessageFrame } from "./live/messageFrames";
import { type Caller, newId, nowIso, requireCaller } from "./tokens";

const PAGE_SIZE = 50;
const LIMITS = {
  client_id: 64,
  kind: 32,
  body: 65_536,
  ciphertext: 262_144,
  reply_to: 64,
  ratchet_header: 8_192,
};

export interface MessageRow {
  id: string;
  conversation_id: string;
  seq: number;
  sender_id: string;
  sender_device_id: string;
  client_id: string;
  kind: string;
  body: string;
  ciphertext: string | null;
  reply_to: string;
  ratchet_header: string | null;
  created_at: string;
  deleted_at: string | null;
  expires_at: string | null;
}

type Field = keyof typeof LIMITS;

const badMessage = () => new HttpError(400, "Geçersiz mesaj", "bad_request");

function textField(body: Record<string, unknown>, name: Field, required = false): string | null {
  const value = body[name];
  if (value === undefined || value === null || value === "") {
    if (required) throw badMessage();
    return null;
  }
  if (typeof value !== "string" || value.length > LIMITS[name]) throw badMessage();
  return value;
}

export function messageView(row: MessageRow) {
  return { ...row, ciphertext: row.ciphertext ?? "", ratchet_header: row.ratchet_header ?? "" };
}

function storeMessage(
  db: Db,
  caller: Caller,
  conversationId: string,
  body: Record<string, unknown>,
): { row: MessageRow; created: boolean } {
  const clientId = textField(body, "client_id", true) as string;
  const kind = textField(body, "kind") ?? "text";
  if (!/^[a-z_]+$/.test(kind)) throw badMessage();
  const fields = {
    body: textField(body, "body") ?? "",
    ciphertext: textField(body, "ciphertext"),
    reply_to: textField(body, "reply_to") ?? "",
    ratchet_header: textField(body, "ratchet_header"),
  };
  if (!fields.body && !fields.ciphertext) throw badMessage();
  return db.transaction(() => {
    // A repeated send of the same client message is the same message.
    const existing = db
      .prepare("SELECT * FROM messages WHERE conversation_id = ? AND sender_id = ? AND client_id = ?")
      .get(conversationId, caller.userId, clientId) as MessageRow | undefined;
    if (existing) return { row: existing, created: false };
    const { last_seq } = db
      .prepare("SELECT last_seq FROM conversations WHERE id = ?")
      .get(conversationId) as {
      last_seq: number;
    };
    const row: MessageRow = {
      id: newId(),
      conversation_id: conversationId,
      seq: last_seq + 1,
      sender_id: caller.userId,
      sender_device_id: caller.deviceId,
      client_id: clientId,
      kind,
      ...fields,
      created_at: nowIso(),
      deleted_at: null,
      expires_at: null,
    };
    db.prepare(
      `INSERT INTO messages (id, conversation_id, seq, sender_id, sender_device_id, client_id, kind, body, ciphertext,
         reply_to, ratchet_header, created_at)
       VALUES (@id, @conversation_id, @seq, @sender_id, @sender_device_id, @client_id, @kind, @body, @ciphertext,
         @reply_to, @ratchet_header, @created_at)`,
    ).run(row);
    db.prepare("UPDATE conversations SET last_seq = ? WHERE id = ?").run(row.seq, conversationId);
    return { row, created: true };
  })();
}

/**
 * Stores a message of `caller` in one of its conversations and passes it live to every connected device of
 * every member (the sender's other devices too); `from` is the socket it came on, which gets its own reply.
 * A repeated send of the same client message changes nothing and is not passed on again.
 */
export function sendMessage(
  ctx: ServiceContext,
  caller: Caller,
  conversationId: string,
  body: Record<string, unknown>,
  from?: WebSocket,
): MessageRow {
  const conversation = memberConversation(ctx.db, caller, conversationId);
  const { row, created } = storeMessage(ctx.db, caller, conversation.id, body);
  if (created)
    ctx.live.sendToUsers(memberIds(ctx.db, conversation.id), newMessageFrame(messageView(row)), from);
  return row;
}

/** Messages of a conversation, stored and listed with their sealed fields untouched. */
export function registerMessages(ctx: ServiceContext): void {
  const { db, router } = ctx;
  router.add("POST", "/v1/conversations/{conversation}/messages", async (req) => {
    const caller = requireCaller(ctx, req);
    memberConversation(db, caller, req.params.conversation ?? "");
    const body = await req.json();
    if (typeof body !== "object" || body === null) throw badMessage();
    const row = sendMessage(ctx, caller, req.params.conversation ?? "", body as Record<string, unknown>);
    return { body: { message: messageView(row) } };
  });

  router.add("GET", "/v1/conversations/{conversation}/messages", (req) => {
    const caller = requireCaller(ctx, req);
    const conversation = memberConversation(db, caller, req.params.conversation ?? "");
    const beforeText = req.url.searchParams.get("before_seq");
    if (beforeText !== null && !/^\d{1,15}$/.test(beforeText)) throw badMessage();
    const before = beforeText === null ? Number.MAX_SAFE_INTEGER : Number(beforeText);
    const rows = db
      .prepare("SELECT * FROM messages WHERE conversation_id = ? AND seq < ? ORDER BY seq DESC LIMIT ?")
      .all(conversation.id, before, PAGE_SIZE) as MessageRow[];
    return { body: { messages: rows.reverse().map(messageView) } };
  });
}
