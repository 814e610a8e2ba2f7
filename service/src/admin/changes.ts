import type { ServerResponse } from "node:http";
import type { ServiceContext } from "../context";
import type { Db } from "../db";
import { HttpError, type Reply } from "../http";
import type { Body } from "../requestBody";
import { newId } from "../tokens";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The client's request id of a change: a UUID text. */
export function requestIdOf(body: Body): string {
  const id = body.request_id;
  if (typeof id !== "string" || !UUID.test(id))
    throw new HttpError(400, "Geçersiz istek kimliği", "bad_request_id");
  return id.toLowerCase();
}

/** The revision the operator saw: a positive safe integer. */
export function revisionOf(body: Body): number {
  const revision = body.revision;
  if (typeof revision !== "number" || !Number.isSafeInteger(revision) || revision < 1)
    throw new HttpError(400, "Geçersiz sürüm", "bad_revision");
  return revision;
}

/**
 * Applies a change once per request id. The same id with the same action answers the first result again
 * (the operator retried after a lost reply); the same id with another action is refused. Refused changes
 * are not remembered, so their retry is judged afresh.
 */
export function applyOnce(db: Db, requestId: string, action: unknown, apply: () => unknown, now: string) {
  const fingerprint = JSON.stringify(action);
  return db.transaction(() => {
    const seen = db
      .prepare("SELECT fingerprint, status, reply FROM admin_requests WHERE request_id = ?")
      .get(requestId) as { fingerprint: string; status: number; reply: string } | undefined;
    if (seen) {
      if (seen.fingerprint !== fingerprint)
        throw new HttpError(409, "Bu istek kimliği başka bir işlem için kullanıldı", "request_id_reused");
      return { status: seen.status, body: JSON.parse(seen.reply) as unknown };
    }
    const body = apply();
    db.prepare(
      "INSERT INTO admin_requests (request_id, fingerprint, status, reply, created_at) VALUES (?, ?, 200, ?, ?)",
    ).run(requestId, fingerprint, JSON.stringify(body), now);
    return { status: 200, body };
  })();
}

export interface AuditEntry {
  targetKind: "incident" | "account";
  targetId: string;
  actorId: string;
  kind: string;
  revision: number;
  fields: Record<string, unknown>;
  createdAt: string;
}

/** Every change leaves one entry in the audit history of its incident or account. */
export function recordAudit(db: Db, entry: AuditEntry): void {
  db.prepare(
    `INSERT INTO admin_audit (id, target_kind, target_id, actor_id, kind, revision, fields, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    newId(),
    entry.targetKind,
    entry.targetId,
    entry.actorId,
    entry.kind,
    entry.revision,
    JSON.stringify(entry.fields),
    entry.createdAt,
  );
}

export const AUDIT_PAGE = 50;

export interface AuditRow {
  seq: number;
  id: string;
  actor_id: string | null;
  actor_name: string | null;
  kind: string;
  revision: number;
  fields: string;
  created_at: string;
}

/** One page of a target's audit history, newest first, with the cursor of the next older page (0: none). */
export function auditPage(db: Db, targetKind: string, targetId: string, before: number) {
  const rows = db
    .prepare(
      `SELECT a.seq, a.id, a.actor_id, u.username AS actor_name, a.kind, a.revision, a.fields, a.created_at
       FROM admin_audit a LEFT JOIN users u ON u.id = a.actor_id
       WHERE a.target_kind = ? AND a.target_id = ? AND (? = 0 OR a.seq < ?)
       ORDER BY a.seq DESC LIMIT ?`,
    )
    .all(targetKind, targetId, before, before, AUDIT_PAGE + 1) as AuditRow[];
  const page = rows.slice(0, AUDIT_PAGE);
  const nextBefore = rows.length > AUDIT_PAGE ? (page.at(-1)?.seq ?? 0) : 0;
  return { rows: page, nextBefore };
}

/** The paging cursor of a request: a non-negative integer, 0 for the newest entries. */
export function beforeOf(query: URLSearchParams): number {
  const raw = query.get("before") ?? "0";
  const value = Number(raw);
  if (!/^\d{1,15}$/.test(raw) || !Number.isSafeInteger(value))
    throw new HttpError(400, "Geçersiz sayfa", "bad_cursor");
  return value;
}

/** How long a lost reply keeps the connection open before it is cut. */
const LOST_REPLY_MS = 10_000;

/**
 * Sends a change's reply, unless a test asked to lose it: then the change stays applied, no reply comes, and
 * the connection is cut once the client has given up (a connection cut at once may be retried by the client's
 * network stack on its own).
 */
export function changeReply(
  ctx: ServiceContext,
  res: ServerResponse,
  reply: { status: number; body: unknown },
): Reply | "handled" {
  if (ctx.faults.dropAdminReply?.()) {
    setTimeout(() => res.destroy(), LOST_REPLY_MS).unref();
    return "handled";
  }
  return reply;
}
