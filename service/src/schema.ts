/**
 * The service's schema as an append-only list of migrations: a database at version n runs
 * migrations n, n+1, … in order. Never edit a migration that has shipped; append a new one.
 */
export const migrations: readonly string[] = [
  `CREATE TABLE service_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);`,
];
