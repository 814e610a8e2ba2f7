import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { accessOf, requireOperator } from "./access";
import type { ConnectionLog } from "./connections";
import type { Check } from "./probes";

export interface ServiceEvent {
  id: number;
  ts: string;
  level: "info" | "warn" | "fail";
  code: string;
  message: string;
  detail: string;
  count: number;
}

const EVENTS_KEPT = 1000;

/** The service's recent events, kept in memory, newest last. */
export function eventLog() {
  const events: ServiceEvent[] = [];
  let next = 1;
  return {
    add(event: Omit<ServiceEvent, "id" | "count">) {
      events.push({ ...event, id: next++, count: 1 });
      if (events.length > EVENTS_KEPT) events.shift();
    },
    all: () => events,
  };
}

export type EventLog = ReturnType<typeof eventLog>;

const RANGES: Record<string, number> = { today: 1, yesterday: 2, "7d": 7, "30d": 30 };

function wholeParam(query: URLSearchParams, name: string, fallback: number, max: number): number {
  const raw = query.get(name);
  if (raw === null) return fallback;
  const value = Number(raw);
  if (!/^\d{1,6}$/.test(raw) || value < 1 || value > max)
    throw new HttpError(400, `Geçersiz ${name}`, "bad_request");
  return value;
}

interface Probes {
  instance: string;
  startedAt: number;
  sample(): { at: number; checks: Check[] };
}

/** What the dashboard reads: the service's health, its events, its figures and its live connections. */
export function registerReports(
  ctx: ServiceContext,
  probes: Probes,
  log: EventLog,
  connections: ConnectionLog,
): void {
  const { db, router, clock } = ctx;
  const iso = (ms: number) => new Date(ms).toISOString();
  const count = (table: string) =>
    (db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;
  const countSince = (table: string, since: string) =>
    (db.prepare(`SELECT COUNT(*) AS n FROM ${table} WHERE created_at >= ?`).get(since) as { n: number }).n;

  router.add("GET", "/v1/admin/access", (req) => {
    const admin = requireOperator(ctx, req);
    return { body: accessOf(db, admin.user) };
  });

  router.add("GET", "/v1/admin/health", (req) => {
    requireOperator(ctx, req);
    const sample = probes.sample();
    const failing = sample.checks.filter((check) => check.status === "fail");
    const verdict =
      failing.length > 0 ? "down" : sample.checks.some((c) => c.status === "warn") ? "degraded" : "ok";
    const now = clock.now();
    return {
      body: {
        ok: verdict === "ok",
        verdict,
        comms: verdict,
        generated_at: iso(now),
        instance: probes.instance,
        started: iso(probes.startedAt),
        uptime_sec: Math.max(0, Math.floor((now - probes.startedAt) / 1000)),
        checks: sample.checks,
        problems: failing.map((check) => check.code),
        counters: { events: log.all().length },
        live: { sockets: ctx.live.all().length, calls: 0 },
        traffic: { users_total: count("users") },
        debug: {
          instance: probes.instance,
          environment: "local",
          role: "all",
          fanout: "memory",
          route: "direct",
        },
        catalog: [],
      },
    };
  });

  router.add("GET", "/v1/admin/events", (req) => {
    requireOperator(ctx, req);
    const query = req.url.searchParams;
    const limit = wholeParam(query, "limit", 1000, 1000);
    const days = wholeParam(query, "days", 1, 30);
    const level = query.get("level") ?? "";
    if (!["", "warn", "fail"].includes(level)) throw new HttpError(400, "Geçersiz düzey", "bad_request");
    const since = clock.now() - days * 86_400_000;
    const matching = log
      .all()
      .filter((event) => Date.parse(event.ts) >= since)
      .filter(
        (event) => level === "" || event.level === "fail" || (level === "warn" && event.level === "warn"),
      );
    const byCode: Record<string, number> = {};
    const byLevel: Record<string, number> = { info: 0, warn: 0, fail: 0 };
    for (const event of matching) {
      byCode[event.code] = (byCode[event.code] ?? 0) + event.count;
      byLevel[event.level] = (byLevel[event.level] ?? 0) + event.count;
    }
    return {
      body: {
        ok: true,
        generated_at: iso(clock.now()),
        since: iso(since),
        instance: probes.instance,
        scope: "memory",
        total: matching.length,
        truncated: matching.length > limit,
        by_code: byCode,
        by_level: byLevel,
        events: matching.slice(-limit).reverse(),
      },
    };
  });

  const tally = (sql: string, ...params: string[]) =>
    Object.fromEntries(
      (db.prepare(sql).all(...params) as { key: string; n: number }[]).map(({ key, n }) => [key, n]),
    );
  const perDay = (table: string, since: string) =>
    db
      .prepare(
        `SELECT substr(created_at, 1, 10) AS day, COUNT(*) AS n FROM ${table} WHERE created_at >= ? GROUP BY day`,
      )
      .all(since) as { day: string; n: number }[];
  // Days with something recorded, oldest first; days without sign-ups or messages are left out.
  const dailySeries = (since: string) => {
    const days = new Map<string, { day: string; signups: number; messages: number }>();
    const row = (day: string) => {
      const known = days.get(day) ?? { day, signups: 0, messages: 0 };
      days.set(day, known);
      return known;
    };
    for (const { day, n } of perDay("users", since)) row(day).signups = n;
    for (const { day, n } of perDay("messages", since)) row(day).messages = n;
    return [...days.values()].sort((a, b) => (a.day < b.day ? -1 : 1));
  };

  router.add("GET", "/v1/admin/stats", (req) => {
    requireOperator(ctx, req);
    const range = req.url.searchParams.get("range") ?? "today";
    const days = RANGES[range];
    if (!days) throw new HttpError(400, "Geçersiz aralık", "bad_request");
    const now = clock.now();
    const from = iso(now - days * 86_400_000);
    const sockets = ctx.live.all();
    const online = {
      presence: new Set(sockets.map((socket) => socket.userId)).size,
      sockets: sockets.length,
    };
    const totals = {
      users: count("users"),
      messages: count("messages"),
      conversations: count("conversations"),
      devices: count("devices WHERE revoked_at IS NULL"),
      calls: 0,
      reports: 0,
    };
    return {
      body: {
        ok: true,
        range,
        now: iso(now),
        online,
        metrics: {
          from,
          to: iso(now),
          timezone: req.url.searchParams.get("tz") ?? "UTC",
          period: {
            signups: countSince("users", from),
            messages: countSince("messages", from),
            devices: countSince("devices", from),
            groups: (
              db
                .prepare("SELECT COUNT(*) AS n FROM conversations WHERE type = 'group' AND created_at >= ?")
                .get(from) as { n: number }
            ).n,
          },
          platforms: tally(
            "SELECT platform AS key, COUNT(*) AS n FROM devices WHERE revoked_at IS NULL GROUP BY platform",
          ),
          kinds: tally(
            "SELECT kind AS key, COUNT(*) AS n FROM messages WHERE created_at >= ? GROUP BY kind",
            from,
          ),
          totals,
          traffic: {
            users_total: totals.users,
            users_new: countSince("users", from),
            messages_sent: countSince("messages", from),
            messages_stalled: 0,
            messages_unreached: 0,
            conversations: totals.conversations,
          },
          series: dailySeries(from),
        },
      },
    };
  });

  const people = (userIds: string[]) => {
    const names = new Map<string, string>();
    const select = db.prepare("SELECT username FROM users WHERE id = ?");
    for (const id of new Set(userIds))
      names.set(id, (select.get(id) as { username: string | null } | undefined)?.username ?? "");
    return names;
  };
  const platformOf = (deviceId: string) =>
    (
      db.prepare("SELECT platform FROM devices WHERE id = ?").get(deviceId) as
        | { platform: string }
        | undefined
    )?.platform ?? "";

  router.add("GET", "/v1/admin/connections", (req) => {
    requireOperator(ctx, req);
    const now = clock.now();
    const seen = connections.snapshot(now);
    const names = people([...seen.devices, ...seen.events].map((entry) => entry.user_id));
    return {
      body: {
        ok: true,
        snapshot: {
          scope: "local_gateway",
          instance: probes.instance,
          started: iso(probes.startedAt),
          generated_at: iso(now),
          truncated: seen.truncated,
          devices: seen.devices.map((device) => ({
            ...device,
            username: names.get(device.user_id) ?? "",
            platform: platformOf(device.device_id),
          })),
          events: seen.events.map((event) => ({ ...event, username: names.get(event.user_id) ?? "" })),
        },
      },
    };
  });
}
