import type { ServiceContext } from "../context";
import type { Db } from "../db";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";
import { newId } from "../tokens";
import { requireOperator } from "./access";
import { applyOnce, auditPage, beforeOf, changeReply, recordAudit, requestIdOf, revisionOf } from "./changes";
import type { Check } from "./probes";
import { acceptableNote } from "./texts";

const WORKFLOWS = ["new", "investigating", "waiting", "done"] as const;
const OPERATORS_SHOWN = 100;
const INCIDENTS_SHOWN = 100;

interface IncidentRow {
  id: string;
  code: string;
  instance: string;
  severity: "warn" | "fail";
  check_id: string;
  opened_at: string;
  last_seen: string;
  resolved_at: string | null;
  acknowledged_at: string | null;
  assigned_to: string | null;
  assignee_name: string | null;
  workflow: string;
  revision: number;
}

const iso = (ms: number) => new Date(ms).toISOString();

const INCIDENT_COLUMNS = `i.*, u.username AS assignee_name`;
const INCIDENT_FROM = `admin_incidents i LEFT JOIN users u ON u.id = i.assigned_to`;

function incidentOf(db: Db, id: string): IncidentRow {
  const row = db.prepare(`SELECT ${INCIDENT_COLUMNS} FROM ${INCIDENT_FROM} WHERE i.id = ?`).get(id) as
    | IncidentRow
    | undefined;
  if (!row) throw new HttpError(404, "Olay bulunamadı", "incident_not_found");
  return row;
}

const listed = (row: IncidentRow) => ({
  id: row.id,
  code: row.code,
  instance: row.instance,
  severity: row.severity,
  check_id: row.check_id,
  opened_at: row.opened_at,
  last_seen: row.last_seen,
  resolved_at: row.resolved_at ?? "",
  acknowledged_at: row.acknowledged_at ?? "",
  assignee_name: row.assignee_name ?? "",
  workflow: row.workflow,
});

/** Opens an incident for a failing check, or marks the open one as seen again. */
export function recordFailing(
  db: Db,
  instance: string,
  check: Pick<Check, "id" | "code" | "status">,
  at: number,
) {
  const open = db
    .prepare("SELECT id FROM admin_incidents WHERE code = ? AND instance = ? AND resolved_at IS NULL")
    .get(check.code, instance) as { id: string } | undefined;
  if (open) {
    db.prepare("UPDATE admin_incidents SET last_seen = ? WHERE id = ?").run(iso(at), open.id);
    return open.id;
  }
  const id = newId();
  db.prepare(
    `INSERT INTO admin_incidents (id, code, instance, severity, check_id, opened_at, last_seen)
     VALUES (?, ?, ?, ?, ?, ?, ?)`,
  ).run(id, check.code, instance, check.status === "fail" ? "fail" : "warn", check.id, iso(at), iso(at));
  return id;
}

/** Closes the open incidents of a check that passes again. */
export function recordPassing(db: Db, instance: string, checkId: string, at: number): void {
  db.prepare(
    `UPDATE admin_incidents SET resolved_at = ?, last_seen = ?, revision = revision + 1
     WHERE check_id = ? AND instance = ? AND resolved_at IS NULL`,
  ).run(iso(at), iso(at), checkId, instance);
}

/** Who may own an incident: administrators not lowered to "viewer", and accounts with an operator level. */
const IS_OPERATOR = `((u.is_admin = 1 AND COALESCE(s.role, '') IN ('', 'operator', 'admin')) OR s.role IN ('operator', 'admin'))`;

function operators(db: Db) {
  const rows = db
    .prepare(
      `SELECT u.id, u.username, u.display_name AS name FROM users u
       LEFT JOIN admin_account_state s ON s.user_id = u.id
       WHERE ${IS_OPERATOR}
       ORDER BY u.username LIMIT ?`,
    )
    .all(OPERATORS_SHOWN + 1) as Array<{ id: string; username: string; name: string }>;
  return { operators: rows.slice(0, OPERATORS_SHOWN), truncated: rows.length > OPERATORS_SHOWN };
}

function isOperator(db: Db, id: string): boolean {
  return !!db
    .prepare(
      `SELECT 1 FROM users u LEFT JOIN admin_account_state s ON s.user_id = u.id WHERE u.id = ? AND ${IS_OPERATOR}`,
    )
    .get(id);
}

function detailOf(db: Db, id: string, before: number) {
  const incident = incidentOf(db, id);
  const { rows, nextBefore } = auditPage(db, "incident", id, before);
  const team = operators(db);
  return {
    detail: {
      incident: { ...listed(incident), revision: incident.revision, assigned_to: incident.assigned_to ?? "" },
      operators: team.operators,
      operators_truncated: team.truncated,
      actions: rows.map((row) => {
        const fields = JSON.parse(row.fields) as Record<string, unknown>;
        return {
          id: row.id,
          kind: row.kind,
          actor_name: row.actor_name ?? "",
          created_at: row.created_at,
          revision: row.revision,
          unassigned: fields.unassigned === true,
          assignee_name: typeof fields.assignee_name === "string" ? fields.assignee_name : "",
          workflow: typeof fields.workflow === "string" ? fields.workflow : "",
          note: typeof fields.note === "string" ? fields.note : "",
        };
      }),
      next_before: nextBefore,
    },
  };
}

/** The action of a request, checked and reduced to the members that decide what it does. */
function incidentActionOf(db: Db, body: Record<string, unknown>) {
  const kind = body.kind;
  if (kind === "assign") {
    const assignee = typeof body.assignee_id === "string" ? body.assignee_id : "";
    if (assignee && !isOperator(db, assignee))
      throw new HttpError(400, "Operatör bulunamadı", "bad_assignee");
    return { kind, assignee_id: assignee } as const;
  }
  if (kind === "workflow") {
    const workflow = body.workflow;
    if (typeof workflow !== "string" || !(WORKFLOWS as readonly string[]).includes(workflow))
      throw new HttpError(400, "Geçersiz durum", "bad_workflow");
    return { kind, workflow } as const;
  }
  if (kind === "note") return { kind, note: acceptableNote(body.note, "invalid_note") } as const;
  throw new HttpError(400, "Geçersiz işlem", "bad_action");
}

function requireWriter(access: { can_write_incidents: boolean }): void {
  if (!access.can_write_incidents) throw new HttpError(403, "Olayları değiştirme yetkin yok", "forbidden");
}

export interface MonitorSource {
  instance: string;
  sample(): { at: number };
}

/** The incident monitor: the list of what the probes saw, each incident's workflow and its audit history. */
export function registerIncidents(ctx: ServiceContext, monitor: MonitorSource): void {
  const { db, router, clock } = ctx;
  const now = () => iso(clock.now());

  router.add("GET", "/v1/admin/incidents", (req) => {
    requireOperator(ctx, req);
    const sample = monitor.sample();
    const rows = db
      .prepare(`SELECT ${INCIDENT_COLUMNS} FROM ${INCIDENT_FROM} ORDER BY i.opened_at DESC LIMIT ?`)
      .all(INCIDENTS_SHOWN) as IncidentRow[];
    const total = (db.prepare("SELECT COUNT(*) AS n FROM admin_incidents").get() as { n: number }).n;
    return {
      body: {
        ok: true,
        generated_at: now(),
        monitor: {
          running: true,
          store_error: "",
          delivery_error: "",
          delivery_enabled: false,
          last_sample: iso(sample.at),
        },
        history: {
          pending: 0,
          retried: 0,
          oldest_pending: "",
          instances: [{ instance: monitor.instance, last_sample: iso(sample.at) }],
          incidents: rows.map(listed),
          total,
        },
      },
    };
  });

  router.add("GET", "/v1/admin/incidents/{incident}", (req) => {
    requireOperator(ctx, req);
    return { body: detailOf(db, req.params.incident ?? "", beforeOf(req.url.searchParams)) };
  });

  router.add("POST", "/v1/admin/incidents/{incident}/ack", (req, res) => {
    const admin = requireOperator(ctx, req);
    requireWriter(admin.access);
    const result = db.transaction(() => {
      const incident = incidentOf(db, req.params.incident ?? "");
      if (incident.acknowledged_at) return { status: 200, body: { ok: true, revision: incident.revision } };
      const revision = incident.revision + 1;
      db.prepare("UPDATE admin_incidents SET acknowledged_at = ?, revision = ? WHERE id = ?").run(
        now(),
        revision,
        incident.id,
      );
      recordAudit(db, {
        targetKind: "incident",
        targetId: incident.id,
        actorId: admin.userId,
        kind: "acknowledge",
        revision,
        fields: {},
        createdAt: now(),
      });
      return { status: 200, body: { ok: true, revision } };
    })();
    return changeReply(ctx, res, result);
  });

  router.add("POST", "/v1/admin/incidents/{incident}/actions", async (req, res) => {
    const admin = requireOperator(ctx, req);
    requireWriter(admin.access);
    const body = await bodyOf(req);
    const requestId = requestIdOf(body);
    const seen = revisionOf(body);
    const id = req.params.incident ?? "";
    const action = incidentActionOf(db, body);
    const reply = applyOnce(
      db,
      requestId,
      { target: id, revision: seen, ...action },
      () => applyIncidentAction(db, id, seen, action, admin.userId, now()),
      now(),
    );
    return changeReply(ctx, res, reply);
  });
}

function applyIncidentAction(
  db: Db,
  id: string,
  seen: number,
  action: ReturnType<typeof incidentActionOf>,
  actorId: string,
  at: string,
) {
  const incident = incidentOf(db, id);
  if (incident.revision !== seen)
    throw new HttpError(409, "Olay bu arada değişti; güncel durumu yükle", "incident_conflict");
  const revision = incident.revision + 1;
  let fields: Record<string, unknown>;
  if (action.kind === "assign") {
    const name = action.assignee_id
      ? ((
          db.prepare("SELECT username FROM users WHERE id = ?").get(action.assignee_id) as {
            username: string;
          }
        ).username ?? "")
      : "";
    db.prepare("UPDATE admin_incidents SET assigned_to = ?, revision = ? WHERE id = ?").run(
      action.assignee_id || null,
      revision,
      id,
    );
    fields = { unassigned: !action.assignee_id, assignee_name: name, assignee_id: action.assignee_id };
  } else if (action.kind === "workflow") {
    if (action.workflow === "done" && !incident.resolved_at)
      throw new HttpError(409, "Olay hâlâ etkin", "incident_active");
    db.prepare("UPDATE admin_incidents SET workflow = ?, revision = ? WHERE id = ?").run(
      action.workflow,
      revision,
      id,
    );
    fields = { workflow: action.workflow };
  } else {
    db.prepare("UPDATE admin_incidents SET revision = ? WHERE id = ?").run(revision, id);
    fields = { note: action.note };
  }
  recordAudit(db, {
    targetKind: "incident",
    targetId: id,
    actorId,
    kind: action.kind,
    revision,
    fields,
    createdAt: at,
  });
  return { ok: true, revision };
}
