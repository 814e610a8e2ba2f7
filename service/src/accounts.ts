import type { Db } from "./db";
import { newId, nowIso } from "./tokens";

export interface UserRow {
  id: string;
  username: string | null;
  display_name: string;
  email: string | null;
  phone: string | null;
  password_hash: string | null;
  is_admin: number;
  created_at: string;
  bio?: string;
  avatar_color?: string;
  /** Deadline for a phone-created account to choose a user name and password. */
  credentials_until?: string | null;
  reglock_hash?: string | null;
}

export function createUser(db: Db, fields: Partial<Omit<UserRow, "id" | "created_at">>): UserRow {
  const row: UserRow = {
    id: newId(),
    username: fields.username ?? null,
    display_name: fields.display_name ?? fields.username ?? "",
    email: fields.email ?? null,
    phone: fields.phone ?? null,
    password_hash: fields.password_hash ?? null,
    is_admin: fields.is_admin ?? 0,
    created_at: nowIso(),
  };
  db.prepare(
    `INSERT INTO users (id, username, display_name, email, phone, password_hash, is_admin, created_at)
     VALUES (@id, @username, @display_name, @email, @phone, @password_hash, @is_admin, @created_at)`,
  ).run(row);
  return row;
}

export function findUser(db: Db, id: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
}

/** A user by user name, or by e-mail when the text holds an "@". */
export function findUserByLogin(db: Db, login: string): UserRow | undefined {
  const column = login.includes("@") ? "email" : "username";
  return db.prepare(`SELECT * FROM users WHERE ${column} = ?`).get(login) as UserRow | undefined;
}

export function findUserByPhone(db: Db, phone: string): UserRow | undefined {
  return db.prepare("SELECT * FROM users WHERE phone = ?").get(phone) as UserRow | undefined;
}

export function createDevice(
  db: Db,
  userId: string,
  fields: { name?: string; platform?: string; identity_pubkey?: string | null },
): string {
  const id = newId();
  db.prepare(
    `INSERT INTO devices (id, user_id, name, platform, identity_pubkey, created_at) VALUES (?, ?, ?, ?, ?, ?)`,
  ).run(id, userId, fields.name ?? "", fields.platform ?? "web", fields.identity_pubkey ?? null, nowIso());
  return id;
}

/** The user record as replies carry it; never the password hash. */
export function publicUser(user: UserRow, now = Date.now()) {
  const until = user.credentials_until ?? null;
  const credentialsSet = user.username !== null && user.password_hash !== null;
  return {
    id: user.id,
    username: user.username ?? "",
    display_name: user.display_name,
    email: user.email ?? "",
    is_admin: user.is_admin === 1,
    credentials_set: credentialsSet,
    ...(credentialsSet || !until
      ? {}
      : { credentials_until: until, credentials_expired: Date.parse(until) <= now }),
    bio: user.bio ?? "",
    avatar_color: user.avatar_color ?? "",
  };
}
