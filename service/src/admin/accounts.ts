import { findUser, findUserByLogin, type UserRow } from "../accounts";
import type { ServiceContext } from "../context";
import type { Db } from "../db";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";
import { ROLES, type Role, requireOperator, roleOf } from "./access";
import { applyOnce, auditPage, beforeOf, changeReply, recordAudit, requestIdOf, revisionOf } from "./changes";
import { acceptableNote } from "./texts";

/** Restriction lengths an operator may choose, in hours; the longest stands for "until lifted". */
const DURATIONS = [1, 24, 168, 720, 876000];

interface AccountState {
  role: Role;
  revision: number;
  moderation_until: string | null;
}

function stateOf(db: Db, user: UserRow): AccountState {
  const row = db
    .prepare("SELECT revision, moderation_until FROM admin_account_state WHERE user_id = ?")
    .get(user.id) as { revision: number; moderation_until: string | null } | undefined;
  return {
    role: roleOf(db, user),
    revision: row?.revision ?? 1,
    moderation_until: row?.moderation_until ?? null,
  };
}

/** Sign-in administrators are set up by the service's own settings, never changed from the console. */
const isProtected = (user: UserRow) => user.is_admin === 1;

function accountOf(db: Db, id: string): UserRow {
  const user = findUser(db, id);
  if (!user) throw new HttpError(404, "Hesap bulunamadı", "account_not_found");
  return user;
}

function reportOf(db: Db, user: UserRow, before: number) {
  const state = stateOf(db, user);
  const { rows, nextBefore } = auditPage(db, "account", user.id, before);
  return {
    account: {
      id: user.id,
      username: user.username ?? "",
      name: user.display_name,
      role: state.role,
      revision: state.revision,
      moderation_until: state.moderation_until ?? "",
      automatic_until: "",
      protected: isProtected(user),
    },
    actions: rows.map((row) => {
      const fields = JSON.parse(row.fields) as Record<string, string>;
      return {
        id: row.id,
        actor: row.actor_name ?? "",
        created_at: row.created_at,
        revision: row.revision,
        kind: row.kind,
        role: fields.role ?? "",
        until: fields.until ?? "",
        reason: fields.reason ?? "",
      };
    }),
    next_before: nextBefore,
  };
}

function accountActionOf(body: Record<string, unknown>) {
  const kind = body.kind;
  if (kind !== "restrict" && kind !== "unrestrict" && kind !== "role")
    throw new HttpError(400, "Geçersiz işlem", "bad_action");
  const role = typeof body.role === "string" ? body.role : "";
  if (kind === "role" ? !(ROLES as readonly string[]).includes(role) : role !== "")
    throw new HttpError(400, "Geçersiz yetki düzeyi", "bad_role");
  const hours = body.hours ?? 0;
  if (kind === "restrict" ? !DURATIONS.includes(hours as number) : hours !== 0)
    throw new HttpError(400, "Geçersiz süre", "bad_duration");
  const reason = acceptableNote(body.reason, "invalid_reason", 3, 500);
  const confirm = typeof body.confirm_username === "string" ? body.confirm_username : "";
  return { kind, role: role as Role, hours: hours as number, reason, confirm_username: confirm };
}

/** Account administration: restrictions and permission levels, each change recorded in the account's history. */
export function registerAccountAdministration(ctx: ServiceContext): void {
  const { db, router, clock } = ctx;
  const now = () => new Date(clock.now()).toISOString();

  router.add("GET", "/v1/admin/accounts", (req) => {
    requireOperator(ctx, req);
    const username = (req.url.searchParams.get("username") ?? "").replace(/^@/, "").trim().toLowerCase();
    if (username.length < 3 || username.length > 64)
      throw new HttpError(400, "Geçersiz kullanıcı adı", "bad_username");
    const user = findUserByLogin(db, username);
    if (!user?.username) throw new HttpError(404, "Hesap bulunamadı", "account_not_found");
    return { body: reportOf(db, user, beforeOf(req.url.searchParams)) };
  });

  router.add("POST", "/v1/admin/accounts/{account}/actions", async (req, res) => {
    const admin = requireOperator(ctx, req);
    if (!admin.access.can_manage_accounts)
      throw new HttpError(403, "Hesapları yönetme yetkin yok", "forbidden");
    const body = await bodyOf(req);
    const requestId = requestIdOf(body);
    const seen = revisionOf(body);
    const action = accountActionOf(body);
    const id = req.params.account ?? "";
    const reply = applyOnce(
      db,
      requestId,
      { target: id, revision: seen, ...action },
      () => {
        const user = accountOf(db, id);
        if (user.id === admin.userId || isProtected(user))
          throw new HttpError(403, "Bu hesap değiştirilemez", "account_protected");
        if (action.confirm_username !== user.username)
          throw new HttpError(400, "Onay için kullanıcı adını aynen yaz", "confirm_mismatch");
        const state = stateOf(db, user);
        if (state.revision !== seen)
          throw new HttpError(409, "Hesap bu arada değişti; güncel durumu yükle", "account_conflict");
        if (action.kind === "restrict" && state.role !== "")
          throw new HttpError(409, "Yetkili bir hesap kısıtlanamaz", "account_has_role");
        const revision = state.revision + 1;
        const until =
          action.kind === "restrict" ? new Date(clock.now() + action.hours * 3_600_000).toISOString() : null;
        const role = action.kind === "role" ? action.role : state.role;
        db.prepare(
          `INSERT INTO admin_account_state (user_id, role, revision, moderation_until) VALUES (?, ?, ?, ?)
           ON CONFLICT (user_id) DO UPDATE SET role = excluded.role, revision = excluded.revision,
             moderation_until = excluded.moderation_until`,
        ).run(user.id, role, revision, action.kind === "role" ? state.moderation_until : until);
        // A restriction ends the account's sessions at once: every token it holds is refused from now on.
        if (action.kind === "restrict") db.prepare("DELETE FROM tokens WHERE user_id = ?").run(user.id);
        recordAudit(db, {
          targetKind: "account",
          targetId: user.id,
          actorId: admin.userId,
          kind: action.kind,
          revision,
          fields: { role: action.kind === "role" ? role : "", until: until ?? "", reason: action.reason },
          createdAt: now(),
        });
        return { ok: true, revision };
      },
      now(),
    );
    return changeReply(ctx, res, reply);
  });
}
