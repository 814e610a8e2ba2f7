/**
 * The service's schema as an append-only list of migrations: a database at version n runs
 * migrations n, n+1, … in order. Never edit a migration that has shipped; append a new one.
 */
export const migrations: readonly string[] = [
  `CREATE TABLE service_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);`,
  `CREATE TABLE users (
     id TEXT PRIMARY KEY,
     username TEXT UNIQUE COLLATE NOCASE,
     display_name TEXT NOT NULL DEFAULT '',
     email TEXT UNIQUE COLLATE NOCASE,
     phone TEXT UNIQUE,
     password_hash TEXT,
     is_admin INTEGER NOT NULL DEFAULT 0,
     created_at TEXT NOT NULL
   );
   CREATE TABLE devices (
     id TEXT PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     name TEXT NOT NULL DEFAULT '',
     platform TEXT NOT NULL DEFAULT 'web',
     identity_pubkey TEXT,
     created_at TEXT NOT NULL,
     last_seen_at TEXT,
     revoked_at TEXT
   );
   CREATE INDEX devices_user ON devices(user_id);
   CREATE TABLE tokens (
     token_hash TEXT PRIMARY KEY,
     kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
     expires_at INTEGER NOT NULL
   );
   CREATE INDEX tokens_device ON tokens(device_id);`,
  `CREATE TABLE kt_leaves (
     idx INTEGER PRIMARY KEY,
     user_id TEXT NOT NULL,
     device_id TEXT NOT NULL,
     identity TEXT NOT NULL,
     signing TEXT NOT NULL DEFAULT '',
     leaf_hash BLOB NOT NULL,
     created_at TEXT NOT NULL
   );
   CREATE INDEX kt_leaves_device ON kt_leaves(user_id, device_id, idx);
   CREATE TRIGGER kt_leaves_no_update BEFORE UPDATE ON kt_leaves BEGIN SELECT RAISE(ABORT, 'kt log is append-only'); END;
   CREATE TRIGGER kt_leaves_no_delete BEFORE DELETE ON kt_leaves BEGIN SELECT RAISE(ABORT, 'kt log is append-only'); END;`,
  `CREATE TABLE media (
     id TEXT PRIMARY KEY,
     owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     name TEXT NOT NULL DEFAULT '',
     mime TEXT NOT NULL,
     size INTEGER NOT NULL,
     enc TEXT,
     created_at TEXT NOT NULL
   );
   CREATE TABLE media_uploads (
     id TEXT PRIMARY KEY,
     owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     name TEXT NOT NULL DEFAULT '',
     mime TEXT NOT NULL,
     size INTEGER NOT NULL,
     enc TEXT,
     received INTEGER NOT NULL DEFAULT 0,
     created_at TEXT NOT NULL
   );
   CREATE INDEX media_uploads_owner ON media_uploads(owner_id);`,
  `CREATE TABLE diagnostics_reports (
     id INTEGER PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     device_id TEXT NOT NULL,
     platform TEXT NOT NULL,
     version TEXT NOT NULL,
     category TEXT NOT NULL,
     created_at TEXT NOT NULL
   );
   CREATE INDEX diagnostics_reports_created ON diagnostics_reports(created_at);`,
  `CREATE TABLE device_keys (
     device_id TEXT PRIMARY KEY REFERENCES devices(id) ON DELETE CASCADE,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     identity_pubkey TEXT NOT NULL,
     signing_pubkey TEXT NOT NULL,
     signed_prekey_id INTEGER NOT NULL,
     signed_prekey TEXT NOT NULL,
     signed_prekey_sig TEXT NOT NULL,
     pq_prekey_id INTEGER,
     pq_prekey TEXT,
     pq_prekey_sig TEXT,
     caps TEXT NOT NULL DEFAULT '[]',
     updated_at TEXT NOT NULL
   );
   CREATE INDEX device_keys_user ON device_keys(user_id);
   CREATE TABLE one_time_prekeys (
     device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
     key_id INTEGER NOT NULL,
     public_key TEXT NOT NULL,
     handed_out INTEGER NOT NULL DEFAULT 0,
     PRIMARY KEY (device_id, key_id)
   );`,
  `CREATE TABLE conversations (
     id TEXT PRIMARY KEY,
     type TEXT NOT NULL CHECK (type IN ('direct', 'secret', 'group')),
     title TEXT NOT NULL DEFAULT '',
     encrypted INTEGER NOT NULL DEFAULT 0,
     created_at TEXT NOT NULL,
     last_seq INTEGER NOT NULL DEFAULT 0
   );
   CREATE TABLE conversation_members (
     conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     PRIMARY KEY (conversation_id, user_id)
   );
   CREATE INDEX conversation_members_user ON conversation_members(user_id);
   CREATE TABLE messages (
     id TEXT PRIMARY KEY,
     conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
     seq INTEGER NOT NULL,
     sender_id TEXT NOT NULL,
     sender_device_id TEXT NOT NULL,
     client_id TEXT NOT NULL,
     kind TEXT NOT NULL,
     body TEXT NOT NULL DEFAULT '',
     ciphertext TEXT,
     reply_to TEXT NOT NULL DEFAULT '',
     ratchet_header TEXT,
     created_at TEXT NOT NULL,
     deleted_at TEXT,
     expires_at TEXT,
     UNIQUE (conversation_id, seq),
     UNIQUE (conversation_id, sender_id, client_id)
   );`,
  `ALTER TABLE users ADD COLUMN bio TEXT NOT NULL DEFAULT '';
   ALTER TABLE users ADD COLUMN avatar_color TEXT NOT NULL DEFAULT '';
   ALTER TABLE users ADD COLUMN credentials_until TEXT;
   ALTER TABLE users ADD COLUMN reglock_hash TEXT;
   ALTER TABLE devices ADD COLUMN admin_session INTEGER NOT NULL DEFAULT 0;
   ALTER TABLE devices ADD COLUMN rotate_identity_of TEXT;
   CREATE TABLE auth_codes (
     purpose TEXT NOT NULL,
     target TEXT NOT NULL,
     code_hash TEXT NOT NULL,
     expires_at INTEGER NOT NULL,
     attempts INTEGER NOT NULL DEFAULT 0,
     PRIMARY KEY (purpose, target)
   );
   CREATE TABLE spent_refresh_tokens (
     token_hash TEXT PRIMARY KEY,
     device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
     expires_at INTEGER NOT NULL
   );
   CREATE INDEX spent_refresh_tokens_device ON spent_refresh_tokens(device_id);
   CREATE TABLE reglock_tokens (
     token_hash TEXT PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     expires_at INTEGER NOT NULL,
     attempts INTEGER NOT NULL DEFAULT 0
   );
   CREATE TABLE link_codes (
     id TEXT PRIMARY KEY,
     secret_hash TEXT NOT NULL,
     identity_pubkey TEXT NOT NULL,
     platform TEXT NOT NULL,
     device_name TEXT NOT NULL,
     status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'consumed')),
     user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
     device_id TEXT REFERENCES devices(id) ON DELETE CASCADE,
     expires_at INTEGER NOT NULL
   );
   CREATE TABLE step_up_tokens (
     token_hash TEXT PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
     expires_at INTEGER NOT NULL
   );
   CREATE TABLE passkeys (
     id TEXT PRIMARY KEY,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     name TEXT NOT NULL DEFAULT '',
     public_key TEXT NOT NULL,
     sign_count INTEGER NOT NULL DEFAULT 0,
     created_at TEXT NOT NULL,
     last_used_at TEXT
   );
   CREATE INDEX passkeys_user ON passkeys(user_id);
   CREATE TABLE auth_challenges (
     id TEXT PRIMARY KEY,
     purpose TEXT NOT NULL,
     user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
     challenge TEXT NOT NULL,
     expires_at INTEGER NOT NULL
   );
   CREATE TABLE admin_totp (
     user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
     secret_sealed TEXT,
     pending_secret_sealed TEXT,
     last_step INTEGER NOT NULL DEFAULT 0
   );`,
  `CREATE TABLE privacy_settings (
     user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
     settings TEXT NOT NULL
   );`,
  `CREATE TABLE rate_windows (
     scope TEXT NOT NULL,
     key_hash TEXT NOT NULL,
     start INTEGER NOT NULL,
     count INTEGER NOT NULL,
     PRIMARY KEY (scope, key_hash)
   );
   ALTER TABLE spent_refresh_tokens ADD COLUMN successor_hash TEXT;
   ALTER TABLE spent_refresh_tokens ADD COLUMN grace_until INTEGER NOT NULL DEFAULT 0;
   ALTER TABLE spent_refresh_tokens ADD COLUMN grace_pair_sealed TEXT;
   ALTER TABLE link_codes ADD COLUMN collector_hash TEXT;`,
  `CREATE TABLE backups (
     user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
     blob BLOB NOT NULL,
     updated_at TEXT NOT NULL
   );`,
  `CREATE TABLE admin_account_state (
     user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
     role TEXT NOT NULL DEFAULT '',
     revision INTEGER NOT NULL DEFAULT 1,
     moderation_until TEXT
   );
   CREATE TABLE admin_incidents (
     id TEXT PRIMARY KEY,
     code TEXT NOT NULL,
     instance TEXT NOT NULL,
     severity TEXT NOT NULL CHECK (severity IN ('warn', 'fail')),
     check_id TEXT NOT NULL,
     opened_at TEXT NOT NULL,
     last_seen TEXT NOT NULL,
     resolved_at TEXT,
     acknowledged_at TEXT,
     assigned_to TEXT REFERENCES users(id) ON DELETE SET NULL,
     workflow TEXT NOT NULL DEFAULT 'new',
     revision INTEGER NOT NULL DEFAULT 1
   );
   CREATE TABLE admin_audit (
     seq INTEGER PRIMARY KEY AUTOINCREMENT,
     id TEXT NOT NULL UNIQUE,
     target_kind TEXT NOT NULL CHECK (target_kind IN ('incident', 'account')),
     target_id TEXT NOT NULL,
     actor_id TEXT REFERENCES users(id) ON DELETE SET NULL,
     kind TEXT NOT NULL,
     revision INTEGER NOT NULL,
     fields TEXT NOT NULL,
     created_at TEXT NOT NULL
   );
   CREATE INDEX admin_audit_target ON admin_audit(target_kind, target_id, seq);
   CREATE TABLE admin_requests (
     request_id TEXT PRIMARY KEY,
     fingerprint TEXT NOT NULL,
     status INTEGER NOT NULL,
     reply TEXT NOT NULL,
     created_at TEXT NOT NULL
   );`,
];
