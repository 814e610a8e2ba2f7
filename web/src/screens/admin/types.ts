/** Members of the console's service replies, as the screens read them. */

export interface Incident {
  id: string;
  code: string;
  instance: string;
  severity: "warn" | "fail";
  check_id: string;
  opened_at: string;
  last_seen: string;
  resolved_at: string;
  acknowledged_at: string;
  assignee_name: string;
  workflow: string;
}

export interface IncidentList {
  ok: boolean;
  generated_at: string;
  monitor: {
    running: boolean;
    store_error: string;
    delivery_error: string;
    delivery_enabled: boolean;
    last_sample: string;
  };
  history: {
    pending: number;
    retried: number;
    oldest_pending: string;
    instances: { instance: string; last_sample: string }[];
    incidents: Incident[];
    total: number;
  };
}

export interface AuditEntry {
  id: string;
  kind: string;
  actor_name: string;
  created_at: string;
  revision: number;
  unassigned: boolean;
  assignee_name: string;
  workflow: string;
  note: string;
}

export interface IncidentDetail {
  incident: Incident & { revision: number; assigned_to: string };
  operators: { id: string; username: string; name: string }[];
  operators_truncated: boolean;
  actions: AuditEntry[];
  next_before: number;
}

export interface Access {
  role: string;
  can_manage_accounts: boolean;
  can_write_incidents: boolean;
}

export interface AccountReport {
  account: {
    id: string;
    username: string;
    name: string;
    role: string;
    revision: number;
    moderation_until: string;
    automatic_until: string;
    protected: boolean;
  };
  actions: {
    id: string;
    actor: string;
    created_at: string;
    revision: number;
    kind: string;
    role: string;
    until: string;
    reason: string;
  }[];
  next_before: number;
}

export const WORKFLOWS = ["new", "investigating", "waiting", "done"] as const;
export const ROLES = ["", "viewer", "operator", "admin"] as const;
export const DURATIONS = [1, 24, 168, 720, 876000] as const;
