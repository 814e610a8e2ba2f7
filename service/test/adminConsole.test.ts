import { randomUUID } from "node:crypto";
import { beforeAll, describe, expect, it } from "vitest";
import { base32Decode, totpCode } from "../src/auth/totp";
import { authTestService, type Reply, uniqueName } from "./authClient";
import { connectWithTicket, LiveClient, openSocket } from "./liveClient";

const { api, service } = authTestService();
const csrf = { "X-Admin-CSRF": "1" };

/** An administrator signed in with password and one-time code: the console's bearer token. */
async function signedInAdmin(): Promise<{ token: string; userId: string; username: string }> {
  const username = uniqueName("admin");
  const created = await api.call("POST", "/v1/test/admin", { username, password: "admin password" });
  const now = (await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 0 })).body.now;
  const totp = totpCode(
    base32Decode(created.body.totp_secret) as Buffer,
    Math.floor(Date.parse(now) / 30_000),
  );
  const login = await api.call(
    "POST",
    "/v1/auth/admin/login",
    { username, password: "admin password", totp, platform: "web-admin", device_name: "Zelk Admin" },
    csrf,
  );
  if (login.status !== 200) throw new Error(`admin login: ${JSON.stringify(login.body)}`);
  return { token: login.body.access_token, userId: login.body.user.id, username };
}

async function ordinaryUser() {
  const username = uniqueName("member");
  const reply = await api.call("POST", "/v1/test/session", { username });
  return { token: reply.body.access_token as string, userId: reply.body.user.id as string, username };
}

let first: Awaited<ReturnType<typeof signedInAdmin>>;
let second: Awaited<ReturnType<typeof signedInAdmin>>;
const as = (who: { token: string }, method: string, path: string, body?: unknown) =>
  api.call(method, path, body, { ...csrf, ...api.bearer(who.token) });

const openIncident = async (code = uniqueName("CODE_").toUpperCase()) => {
  const opened = await api.call("POST", "/v1/test/admin/incident", { code, check_id: code.toLowerCase() });
  return { id: opened.body.id as string, checkId: code.toLowerCase() };
};
const incidentRevision = async (id: string) =>
  (await as(first, "GET", `/v1/admin/incidents/${id}`)).body.detail.incident.revision as number;
const act = (who: { token: string }, id: string, action: Record<string, unknown>) =>
  as(who, "POST", `/v1/admin/incidents/${id}/actions`, { request_id: randomUUID(), ...action });

// Password hashing of each sign-in dominates; the time-out leaves room for a busy machine.
describe("operators' console", { timeout: 60_000 }, () => {
  beforeAll(async () => {
    first = await signedInAdmin();
    second = await signedInAdmin();
  }, 60_000);

  it("answers only administrator sessions that send the header, on reads and writes alike", async () => {
    const member = await ordinaryUser();
    const { id } = await openIncident();
    const calls: [string, string, unknown][] = [
      ["GET", "/v1/admin/access", undefined],
      ["GET", "/v1/admin/health", undefined],
      ["GET", "/v1/admin/events?limit=10", undefined],
      ["GET", "/v1/admin/stats?range=today", undefined],
      ["GET", "/v1/admin/incidents", undefined],
      ["GET", `/v1/admin/accounts?username=${member.username}`, undefined],
      ["POST", `/v1/admin/incidents/${id}/ack`, undefined],
      [
        "POST",
        `/v1/admin/incidents/${id}/actions`,
        { request_id: randomUUID(), revision: 1, kind: "note", note: "x" },
      ],
      ["POST", `/v1/admin/accounts/${member.userId}/actions`, { request_id: randomUUID(), revision: 1 }],
    ];
    for (const [method, path, body] of calls) {
      const anonymous = await api.call(method, path, body, csrf);
      const ordinary = await api.call(method, path, body, { ...csrf, ...api.bearer(member.token) });
      const withoutHeader = await api.call(method, path, body, api.bearer(first.token));
      expect([path, anonymous.status, ordinary.status, withoutHeader.status]).toEqual([path, 401, 403, 400]);
      expect(withoutHeader.body.error.code).toBe("csrf_required");
    }
    expect((await as(first, "GET", "/v1/admin/access")).body).toEqual({
      role: "admin",
      can_manage_accounts: true,
      can_write_incidents: true,
    });
  });

  it("reports its own health, figures and probes", async () => {
    const health = await as(first, "GET", "/v1/admin/health");
    expect(health.body).toMatchObject({ ok: true, verdict: "ok", uptime_sec: expect.any(Number) });
    expect(health.body.checks.map((check: { id: string }) => check.id)).toContain("store");
    const stats = await as(first, "GET", "/v1/admin/stats?range=7d");
    expect(stats.body.metrics.totals.users).toBeGreaterThanOrEqual(2);
    const list = await as(first, "GET", "/v1/admin/incidents");
    expect(Date.now() - Date.parse(list.body.monitor.last_sample)).toBeLessThan(90_000);
    for (const bad of ["/v1/admin/stats?range=year", "/v1/admin/events?limit=0", "/v1/admin/events?level=x"])
      expect((await as(first, "GET", bad)).status).toBe(400);
  });

  it("counts the open live sockets and the people behind them, and each day's sign-ups", async () => {
    const member = await ordinaryUser();
    const before = (await as(first, "GET", "/v1/admin/health")).body.live.sockets as number;
    const sockets = [
      await connectWithTicket(service(), member.token),
      await connectWithTicket(service(), member.token),
    ];
    try {
      const health = await as(first, "GET", "/v1/admin/health");
      expect(health.body.live.sockets).toBe(before + 2);
      const stats = await as(first, "GET", "/v1/admin/stats?range=today");
      expect(stats.body.online.sockets).toBe(before + 2);
      expect(stats.body.online.presence).toBeGreaterThanOrEqual(1);
      expect(stats.body.online.presence).toBeLessThan(stats.body.online.sockets);
      const today = new Date().toISOString().slice(0, 10);
      const series = stats.body.metrics.series as { day: string; signups: number }[];
      expect(series.find((row) => row.day === today)?.signups).toBeGreaterThanOrEqual(3);
      expect(stats.body.metrics.platforms["web-admin"]).toBeGreaterThanOrEqual(2);
      expect(stats.body.metrics.period.devices).toBeGreaterThanOrEqual(3);
    } finally {
      for (const socket of sockets) socket.close();
    }
  });

  it("reports each device's live connections, reconnects and unexpected drops", async () => {
    const member = await ordinaryUser();
    const device = async () => {
      const { devices } = (await as(first, "GET", "/v1/admin/connections")).body.snapshot;
      return devices.find((entry: { user_id: string }) => entry.user_id === member.userId);
    };
    const dropped = await connectWithTicket(service(), member.token);
    expect(await device()).toMatchObject({ username: member.username, state: "connected", reconnects: 0 });
    dropped.close();
    await dropped.closed;
    await expect.poll(async () => (await device()).state).toBe("disconnected");
    const second = await connectWithTicket(service(), member.token);
    second.ws.close(1000);
    await second.closed;
    await expect.poll(async () => (await device()).last_close_reason).toBe("normal");
    expect(await device()).toMatchObject({ state: "disconnected", reconnects: 1, interruptions: 1 });
    const { snapshot } = (await as(first, "GET", "/v1/admin/connections")).body;
    expect(snapshot).toMatchObject({ scope: "local_gateway", truncated: false });
    const reasons = snapshot.events
      .filter((event: { user_id: string }) => event.user_id === member.userId)
      .map((event: { reason: string }) => event.reason);
    expect(reasons).toEqual(["normal", "connected", "transport_error", "connected"]);
  });

  it("acknowledges an operator's probe of the socket path once, without joining it to the live users", async () => {
    const member = await ordinaryUser();
    expect((await as(member, "POST", "/v1/admin/ws-probe-ticket")).status).toBe(403);
    const issued = await as(first, "POST", "/v1/admin/ws-probe-ticket");
    expect(issued.body).toMatchObject({ path: "/v1/ws", query: "ticket", protocol: "zelk.pb" });
    const before = (await as(first, "GET", "/v1/admin/health")).body.live.sockets;
    const query = `?${issued.body.query}=${encodeURIComponent(issued.body.ticket)}`;
    const probe = await openSocket(service(), query, [issued.body.protocol]);
    if (!(probe instanceof LiveClient)) throw new Error(`refused ${probe.refused}`);
    const ack = (await probe.next(() => true)) as unknown as Record<string, unknown>;
    expect(ack).toMatchObject({ ok: true, type: "admin.ws_probe.ok", instance: expect.any(String) });
    expect((await probe.closed).code).toBe(1000);
    expect((await as(first, "GET", "/v1/admin/health")).body.live.sockets).toBe(before);
    const again = await openSocket(service(), query, [issued.body.protocol]);
    expect(again).toMatchObject({ refused: 401 });
  });

  it("runs an incident's workflow on the revision the operator saw, and records every change", async () => {
    const { id, checkId } = await openIncident();
    const listed = (await as(first, "GET", "/v1/admin/incidents")).body.history.incidents;
    expect(listed.find((incident: { id: string }) => incident.id === id)).toMatchObject({ workflow: "new" });

    expect((await as(first, "POST", `/v1/admin/incidents/${id}/ack`)).status).toBe(200);
    let revision = await incidentRevision(id);
    const assigned = await act(first, id, { kind: "assign", assignee_id: second.userId, revision });
    expect(assigned.body).toEqual({ ok: true, revision: revision + 1 });

    // The second operator still holds the older revision: refused, nothing changes.
    const stale = await act(second, id, { kind: "workflow", workflow: "investigating", revision });
    expect([stale.status, stale.body.error.code]).toEqual([409, "incident_conflict"]);

    revision = await incidentRevision(id);
    const early = await act(first, id, { kind: "workflow", workflow: "done", revision });
    expect([early.status, early.body.error.code]).toEqual([409, "incident_active"]);
    await api.call("POST", "/v1/test/admin/incident/resolve", { check_id: checkId });
    revision = await incidentRevision(id);
    expect((await act(first, id, { kind: "workflow", workflow: "done", revision })).status).toBe(200);
    expect(
      (await act(first, id, { kind: "note", note: "  fixed\r\nby restart ", revision: revision + 1 })).status,
    ).toBe(200);

    const detail = (await as(first, "GET", `/v1/admin/incidents/${id}`)).body.detail;
    expect(detail.incident).toMatchObject({
      workflow: "done",
      assigned_to: second.userId,
      revision: revision + 2,
    });
    expect(
      detail.actions.map((entry: Record<string, unknown>) => [entry.kind, entry.actor_name, entry.revision]),
    ).toEqual([
      ["note", first.username, revision + 2],
      ["workflow", first.username, revision + 1],
      ["assign", first.username, revision - 1],
      ["acknowledge", first.username, revision - 2],
    ]);
    expect(detail.actions[0].note).toBe("fixed\nby restart");
    expect(detail.actions[2]).toMatchObject({ assignee_name: second.username, unassigned: false });
  });

  it("refuses notes that are empty, too long or hold control or direction characters", async () => {
    const { id } = await openIncident();
    const cases: [string, unknown, number][] = [
      ["empty after trimming", " \r\n ", 400],
      ["2001 code points", "😀".repeat(2001), 400],
      ["right-to-left override", "ok\u202Eko", 400],
      ["isolate", "a\u2066b", 400],
      ["bell", "a\u0007b", 400],
      ["C1 control", "a\u0085b", 400],
      ["not a text", 42, 400],
      ["2000 code points", "😀".repeat(2000), 200],
      ["tab and line feed", "line\tone\nline two", 200],
    ];
    for (const [name, note, status] of cases) {
      const reply = await act(first, id, { kind: "note", note, revision: await incidentRevision(id) });
      expect([name, reply.status]).toEqual([name, status]);
    }
    const refused: [string, Record<string, unknown>][] = [
      ["no request id", { request_id: undefined, kind: "note", note: "x", revision: 1 }],
      ["request id not a UUID", { request_id: "abc", kind: "note", note: "x", revision: 1 }],
      ["revision not an integer", { kind: "note", note: "x", revision: 1.5 }],
      ["unknown kind", { kind: "close", revision: 1 }],
      ["unknown state", { kind: "workflow", workflow: "gone", revision: 1 }],
      ["assignee not an operator", { kind: "assign", assignee_id: randomUUID(), revision: 1 }],
    ];
    for (const [name, action] of refused) {
      const reply = await act(first, id, action);
      expect([name, reply.status, typeof reply.body.error.message]).toEqual([name, 400, "string"]);
    }
  });

  it("applies a retried request id once, and refuses the id for another action", async () => {
    const { id } = await openIncident();
    const revision = await incidentRevision(id);
    const action = { request_id: randomUUID(), kind: "note", note: "looking", revision };
    const post = (body: unknown) => as(first, "POST", `/v1/admin/incidents/${id}/actions`, body);

    // The reply of the first attempt is lost after the change was applied; the client gives up waiting.
    await api.call("POST", "/v1/test/admin/drop-replies", { count: 1 });
    const lost = await fetch(`${service().url}/v1/admin/incidents/${id}/actions`, {
      method: "POST",
      headers: { ...csrf, ...api.bearer(first.token) },
      body: JSON.stringify(action),
      signal: AbortSignal.timeout(1000),
    }).catch((error: unknown) => error);
    expect(lost).toBeInstanceOf(Error);
    const retried = await post(action);
    const again = await post(action);
    expect([retried.body, again.body]).toEqual([
      { ok: true, revision: revision + 1 },
      { ok: true, revision: revision + 1 },
    ]);
    const reused = await post({ ...action, note: "something else" });
    expect([reused.status, reused.body.error.code]).toEqual([409, "request_id_reused"]);
    const notes = (await as(first, "GET", `/v1/admin/incidents/${id}`)).body.detail.actions;
    expect(notes.filter((entry: { kind: string }) => entry.kind === "note")).toHaveLength(1);
  });

  describe("accounts", () => {
    const lookup = async (username: string) =>
      (await as(first, "GET", `/v1/admin/accounts?username=@${username}`)).body;
    const change = (
      who: { token: string },
      account: string,
      action: Record<string, unknown>,
    ): Promise<Reply> =>
      as(who, "POST", `/v1/admin/accounts/${account}/actions`, {
        request_id: randomUUID(),
        role: "",
        hours: 0,
        reason: "spam reports",
        ...action,
      });

    it("ends the sessions of a restricted account and records who did it and why", async () => {
      const member = await ordinaryUser();
      expect((await api.call("GET", "/v1/conversations", undefined, api.bearer(member.token))).status).toBe(
        200,
      );
      const { account } = await lookup(member.username);
      const restricted = await change(first, member.userId, {
        kind: "restrict",
        hours: 24,
        revision: account.revision,
        confirm_username: member.username,
      });
      expect(restricted.body).toEqual({ ok: true, revision: account.revision + 1 });
      expect((await api.call("GET", "/v1/conversations", undefined, api.bearer(member.token))).status).toBe(
        401,
      );

      const report = await lookup(member.username);
      expect(Date.parse(report.account.moderation_until) - Date.now()).toBeGreaterThan(23 * 3_600_000);
      expect(report.actions).toEqual([
        expect.objectContaining({
          actor: first.username,
          kind: "restrict",
          reason: "spam reports",
          revision: 2,
        }),
      ]);

      // The second operator acts on the revision before the restriction.
      const stale = await change(second, member.userId, {
        kind: "unrestrict",
        revision: account.revision,
        confirm_username: member.username,
      });
      expect([stale.status, stale.body.error.code]).toEqual([409, "account_conflict"]);
    });

    it("refuses changes of protected or own accounts, loose confirmations and restricting a level", async () => {
      const member = await ordinaryUser();
      const base = { revision: 1, confirm_username: member.username };
      const raised = await change(first, member.userId, { ...base, kind: "role", role: "viewer" });
      expect(raised.status).toBe(200);
      const cases: [string, string, Record<string, unknown>, number, string][] = [
        [
          "own account",
          first.userId,
          { ...base, kind: "role", role: "viewer", confirm_username: first.username },
          403,
          "account_protected",
        ],
        [
          "another administrator",
          second.userId,
          { ...base, kind: "role", role: "", confirm_username: second.username },
          403,
          "account_protected",
        ],
        [
          "confirmation in other letter case",
          member.userId,
          { ...base, revision: 2, kind: "unrestrict", confirm_username: member.username.toUpperCase() },
          400,
          "confirm_mismatch",
        ],
        [
          "restricting an account with a level",
          member.userId,
          { ...base, revision: 2, kind: "restrict", hours: 24 },
          409,
          "account_has_role",
        ],
        [
          "reason too short",
          member.userId,
          { ...base, revision: 2, kind: "unrestrict", reason: "ab" },
          400,
          "invalid_reason",
        ],
        [
          "duration not offered",
          member.userId,
          { ...base, revision: 2, kind: "role", role: "", hours: 5 },
          400,
          "bad_duration",
        ],
        [
          "unknown level",
          member.userId,
          { ...base, revision: 2, kind: "role", role: "owner" },
          400,
          "bad_role",
        ],
        ["unknown account", randomUUID(), { ...base, kind: "unrestrict" }, 404, "account_not_found"],
      ];
      for (const [name, account, action, status, code] of cases) {
        const reply = await change(first, account, action);
        expect([name, reply.status, reply.body.error.code]).toEqual([name, status, code]);
      }
      expect((await lookup(member.username)).account).toMatchObject({
        role: "viewer",
        revision: 2,
        moderation_until: "",
      });
      expect((await as(first, "GET", "/v1/admin/accounts?username=nobody-here")).status).toBe(404);
    });
  });
});
