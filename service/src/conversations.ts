import { findUser, publicUser } from "./accounts";
import type { ServiceContext } from "./context";
import type { Db } from "./db";
import { HttpError } from "./http";
import { bodyOf } from "./requestBody";
import { type Caller, newId, nowIso, requireCaller } from "./tokens";

interface ConversationRow {
  id: string;
  type: "direct" | "secret" | "group";
  title: string;
  encrypted: number;
  created_at: string;
  last_seq: number;
}

interface SealKeyRow {
  user_id: string;
  device_id: string;
  identity_pubkey: string;
  caps: string;
}

export const CONVERSATION_NOT_FOUND = () => new HttpError(404, "Sohbet bulunamadı", "not_found");

/** The conversation when the caller is one of its members; others learn nothing about it. */
export function memberConversation(db: Db, caller: Caller, id: string): ConversationRow {
  const row = db
    .prepare(
      `SELECT c.* FROM conversations c JOIN conversation_members m ON m.conversation_id = c.id
       WHERE c.id = ? AND m.user_id = ?`,
    )
    .get(id, caller.userId) as ConversationRow | undefined;
  if (!row) throw CONVERSATION_NOT_FOUND();
  return row;
}

export function memberIds(db: Db, conversationId: string): string[] {
  return (
    db
      .prepare("SELECT user_id FROM conversation_members WHERE conversation_id = ? ORDER BY user_id")
      .all(conversationId) as { user_id: string }[]
  ).map((row) => row.user_id);
}

function hasCap(caps: string, token: string): boolean {
  try {
    const parsed: unknown = JSON.parse(caps);
    return Array.isArray(parsed) && parsed.includes(token);
  } catch {
    return false;
  }
}

/** One element per active device with published keys of every member, this caller's own devices included. */
function sealKeys(db: Db, userIds: string[]) {
  const devicesOf = db.prepare(
    `SELECT k.user_id, k.device_id, k.identity_pubkey, k.caps FROM device_keys k
     JOIN devices d ON d.id = k.device_id
     WHERE k.user_id = ? AND d.revoked_at IS NULL AND d.identity_pubkey = k.identity_pubkey
     ORDER BY d.created_at, k.device_id`,
  );
  return userIds.flatMap((userId) =>
    (devicesOf.all(userId) as SealKeyRow[]).map((row) => ({
      user_id: row.user_id,
      device_id: row.device_id,
      identity_pubkey: row.identity_pubkey,
      live: true,
      v2: hasCap(row.caps, "wsv2"),
    })),
  );
}

/** A user's identity key as one-to-one chats show it: that of the most recently published device. */
function userIdentityKey(db: Db, userId: string): string {
  const row = db
    .prepare(
      `SELECT k.identity_pubkey FROM device_keys k JOIN devices d ON d.id = k.device_id
       WHERE k.user_id = ? AND d.revoked_at IS NULL ORDER BY k.updated_at DESC LIMIT 1`,
    )
    .get(userId) as { identity_pubkey: string } | undefined;
  return row?.identity_pubkey ?? "";
}

function userRecord(db: Db, userId: string) {
  const user = findUser(db, userId);
  if (!user) return { id: userId, username: "", display_name: "", identity_pubkey: "" };
  const { id, username, display_name } = publicUser(user);
  return {
    id,
    username,
    display_name,
    avatar_color: "",
    avatar_url: "",
    identity_pubkey: userIdentityKey(db, id),
  };
}

/** The conversation record as `viewer` sees it. */
export function conversationView(db: Db, row: ConversationRow, viewer: string) {
  const members = memberIds(db, row.id);
  const peerId = row.type === "group" ? undefined : members.find((id) => id !== viewer);
  return {
    id: row.id,
    type: row.type,
    title: row.title,
    encrypted: row.encrypted === 1,
    created_at: row.created_at,
    last_seq: row.last_seq,
    unread: 0,
    disappear_sec: 0,
    ...(peerId ? { peer: userRecord(db, peerId) } : {}),
    members: members.map((id) => ({ ...userRecord(db, id), role: "member" })),
    seal_keys: sealKeys(db, members),
  };
}

function findOneToOne(db: Db, type: "direct" | "secret", a: string, b: string): ConversationRow | undefined {
  return db
    .prepare(
      `SELECT c.* FROM conversations c
       WHERE c.type = ? AND (SELECT COUNT(*) FROM conversation_members m WHERE m.conversation_id = c.id) = 2
         AND EXISTS (SELECT 1 FROM conversation_members m WHERE m.conversation_id = c.id AND m.user_id = ?)
         AND EXISTS (SELECT 1 FROM conversation_members m WHERE m.conversation_id = c.id AND m.user_id = ?)
       ORDER BY c.created_at LIMIT 1`,
    )
    .get(type, a, b) as ConversationRow | undefined;
}

function openOneToOne(db: Db, type: "direct" | "secret", a: string, b: string): ConversationRow {
  return db.transaction(() => {
    const existing = findOneToOne(db, type, a, b);
    if (existing) return existing;
    const row: ConversationRow = {
      id: newId(),
      type,
      title: "",
      encrypted: 0,
      created_at: nowIso(),
      last_seq: 0,
    };
    db.prepare(
      "INSERT INTO conversations (id, type, title, encrypted, created_at, last_seq) VALUES (@id, @type, @title, @encrypted, @created_at, @last_seq)",
    ).run(row);
    const member = db.prepare("INSERT INTO conversation_members (conversation_id, user_id) VALUES (?, ?)");
    member.run(row.id, a);
    member.run(row.id, b);
    return row;
  })();
}

/** One-to-one conversations (cloud and secret) with their members' published device keys. */
export function registerConversations(ctx: ServiceContext): void {
  const { db, router } = ctx;
  router.add("POST", "/v1/conversations/direct", async (req) => {
    const caller = requireCaller(ctx, req);
    const body = await bodyOf(req);
    if (typeof body.user_id !== "string" || !body.user_id || body.user_id === caller.userId) {
      throw new HttpError(400, "Geçersiz kullanıcı", "bad_request");
    }
    if (!findUser(db, body.user_id)) throw new HttpError(404, "Kullanıcı bulunamadı", "user_not_found");
    const row = openOneToOne(db, body.secret === true ? "secret" : "direct", caller.userId, body.user_id);
    return { body: { conversation: conversationView(db, row, caller.userId) } };
  });

  router.add("GET", "/v1/conversations", (req) => {
    const caller = requireCaller(ctx, req);
    const rows = db
      .prepare(
        `SELECT c.* FROM conversations c JOIN conversation_members m ON m.conversation_id = c.id
         WHERE m.user_id = ? ORDER BY c.created_at DESC`,
      )
      .all(caller.userId) as ConversationRow[];
    return { body: { conversations: rows.map((row) => conversationView(db, row, caller.userId)) } };
  });

  router.add("GET", "/v1/conversations/{conversation}", (req) => {
    const caller = requireCaller(ctx, req);
    const row = memberConversation(db, caller, req.params.conversation ?? "");
    return { body: { conversation: conversationView(db, row, caller.userId) } };
  });
}
