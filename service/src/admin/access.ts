import type { UserRow } from "../accounts";
import { requireAdmin } from "../auth/admin";
import type { Db } from "../db";
import type { Request } from "../http";
import type { TokenScope } from "../tokens";

export const ROLES = ["", "viewer", "operator", "admin"] as const;
export type Role = (typeof ROLES)[number];

export interface Access {
  role: Role;
  can_manage_accounts: boolean;
  can_write_incidents: boolean;
}

/** The stored permission level of an account; an administrator without one counts as "admin". */
export function roleOf(db: Db, user: Pick<UserRow, "id" | "is_admin">): Role {
  const row = db.prepare("SELECT role FROM admin_account_state WHERE user_id = ?").get(user.id) as
    | { role: Role }
    | undefined;
  if (row?.role) return row.role;
  return user.is_admin === 1 ? "admin" : "";
}

export function accessOf(db: Db, user: Pick<UserRow, "id" | "is_admin">): Access {
  const role = roleOf(db, user);
  return {
    role,
    can_manage_accounts: role === "admin",
    can_write_incidents: role === "admin" || role === "operator",
  };
}

/**
 * The caller of a console operation: an administrator session, with the "X-Admin-CSRF" header on every call
 * (reads too), so a page of another site cannot make the operator's browser ask.
 */
export function requireOperator(scope: TokenScope, req: Request) {
  const caller = requireAdmin(scope, req, { write: true });
  return { ...caller, access: accessOf(scope.db, caller.user) };
}
