import { createHash, randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { base32Decode, matchTotp, totpCode } from "../src/auth/totp";
import { authTestService, deviceFields, newIdentityKey, uniqueName } from "./authClient";

const { api, service } = authTestService();

describe("QR device link", () => {
  async function newLink() {
    const identity = newIdentityKey();
    const collectSecret = randomBytes(32);
    const created = await api.call("POST", "/v1/auth/qr/new", {
      ...deviceFields(identity),
      device_name: "Web Zelk",
      collect_hash: createHash("sha256").update(collectSecret).digest("base64"),
    });
    expect(created.body).toMatchObject({
      key_mode: "device-local-v1",
      id: expect.any(String),
      secret: expect.any(String),
    });
    return { ...created.body, identity, collectSecret: collectSecret.toString("base64") };
  }
  const status = (
    link: { id: string; secret: string; collectSecret: string },
    secret = link.secret,
    collectSecret = link.collectSecret,
  ) => api.call("POST", `/v1/auth/qr/${link.id}/status`, { secret, collect_secret: collectSecret });

  it("hands the approving account's session to the new device once, with its own key and no private key", async () => {
    const owner = await api.register();
    const link = await newLink();
    expect((await status(link)).body).toEqual({ status: "pending" });

    const approve = (token?: string) =>
      api.call(
        "POST",
        `/v1/auth/qr/${link.id}/approve`,
        { secret: link.secret, identity_pubkey: link.identity },
        { ...api.bearer(owner.access_token), ...(token ? { "X-Step-Up-Token": token } : {}) },
      );
    const unproven = await approve();
    expect([unproven.status, unproven.body.error.code]).toEqual([422, "step_up_required"]);
    const stepUp = await api.call(
      "POST",
      "/v1/auth/step-up",
      { password: owner.password },
      api.bearer(owner.access_token),
    );
    expect((await approve(stepUp.body.step_up_token)).status).toBe(200);

    const approved = await status(link);
    expect(approved.body).toMatchObject({
      status: "approved",
      key_mode: "device-local-v1",
      identity_pubkey: link.identity,
      user: { id: owner.user.id },
      device_id: expect.any(String),
    });
    expect(Object.keys(approved.body)).not.toContain("identity_priv");
    const device = service()
      .db.prepare("SELECT identity_pubkey, name FROM devices WHERE id = ?")
      .get(approved.body.device_id);
    expect(device).toEqual({ identity_pubkey: link.identity, name: "Web Zelk" });
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(approved.body.access_token))).status).toBe(
      200,
    );
    expect((await status(link)).status).toBe(410);
  });

  it("refuses a wrong secret, another identity key, a spent step-up token and an expired code", async () => {
    const owner = await api.register();
    const link = await newLink();
    expect((await status(link, "wrong")).status).toBe(404);
    const stepUp = async () =>
      (
        await api.call(
          "POST",
          "/v1/auth/step-up",
          { password: owner.password },
          api.bearer(owner.access_token),
        )
      ).body.step_up_token;
    const token = await stepUp();
    const approve = (identity: string, stepUpToken: string) =>
      api.call(
        "POST",
        `/v1/auth/qr/${link.id}/approve`,
        { secret: link.secret, identity_pubkey: identity },
        { ...api.bearer(owner.access_token), "X-Step-Up-Token": stepUpToken },
      );
    expect((await approve(newIdentityKey(), token)).body.error.code).toBe("link_key_mismatch");
    expect((await approve(link.identity, token)).status).toBe(200);
    expect((await approve(link.identity, token)).status).toBe(410);

    const late = await newLink();
    await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 121 });
    expect((await status(late)).status).toBe(410);
    const wrongPassword = await api.call(
      "POST",
      "/v1/auth/step-up",
      { password: "nope nope" },
      api.bearer(owner.access_token),
    );
    expect([wrongPassword.status, wrongPassword.body.error.code]).toEqual([422, "wrong_password"]);
  });
});

describe("QR device link seen by an onlooker", () => {
  it("gives the approved session only to the device that asked for the code", async () => {
    const owner = await api.register();
    const collectSecret = randomBytes(32);
    const identity = newIdentityKey();
    const created = await api.call("POST", "/v1/auth/qr/new", {
      ...deviceFields(identity),
      collect_hash: createHash("sha256").update(collectSecret).digest("base64"),
    });
    const link = created.body;
    const stepUp = await api.call(
      "POST",
      "/v1/auth/step-up",
      { password: owner.password },
      api.bearer(owner.access_token),
    );
    const approved = await api.call(
      "POST",
      `/v1/auth/qr/${link.id}/approve`,
      { secret: link.secret, identity_pubkey: identity },
      { ...api.bearer(owner.access_token), "X-Step-Up-Token": stepUp.body.step_up_token },
    );
    expect(approved.status, JSON.stringify(approved.body)).toBe(200);
    const poll = (extra: Record<string, string>) =>
      api.call("POST", `/v1/auth/qr/${link.id}/status`, { secret: link.secret, ...extra });
    // What the code shows (id and secret), with nothing, a guess, or a malformed proof.
    const onlookers = [
      await poll({}),
      await poll({ collect_secret: randomBytes(32).toString("base64") }),
      await poll({ collect_secret: "not base64" }),
    ];
    expect(onlookers.map((reply) => [reply.status, reply.body.access_token])).toEqual([
      [404, undefined],
      [404, undefined],
      [404, undefined],
    ]);
    const device = await poll({ collect_secret: collectSecret.toString("base64") });
    expect([device.status, device.body.status, device.body.user?.id]).toEqual([
      200,
      "approved",
      owner.user.id,
    ]);
  });

  it("refuses a code asked for without the hash of a collecting secret", async () => {
    const created = await api.call("POST", "/v1/auth/qr/new", deviceFields());
    expect([created.status, created.body.error.code]).toEqual([400, "link_update_needed"]);
  });
});

describe("administrator one-time codes", () => {
  it("computes the reference codes of the 20-byte SHA-1 key", () => {
    const secret = Buffer.from("12345678901234567890");
    // The reference values have 8 digits; six-digit codes are their last six.
    for (const [time, code] of [
      [59, "287082"],
      [1111111109, "081804"],
      [1234567890, "005924"],
      [20000000000, "353130"],
    ] as const)
      expect(totpCode(secret, Math.floor(time / 30))).toBe(code);
  });

  it("accepts one step of drift each way and never a step already used", () => {
    const secret = base32Decode("JBSWY3DPEHPK3PXP") as Buffer;
    const now = 1_700_000_000;
    const step = Math.floor(now / 30);
    expect(matchTotp(secret, totpCode(secret, step - 1), now, 0)).toBe(step - 1);
    expect(matchTotp(secret, totpCode(secret, step + 1), now, 0)).toBe(step + 1);
    expect(matchTotp(secret, totpCode(secret, step + 2), now, 0)).toBeUndefined();
    expect(matchTotp(secret, totpCode(secret, step), now, step)).toBeUndefined();
  });
});

// Password hashing dominates; the time-out leaves room for a busy machine.
describe("administrator sign-in", { timeout: 60_000 }, () => {
  const csrf = { "X-Admin-CSRF": "1" };
  async function newAdmin() {
    const username = uniqueName("admin");
    const created = await api.call("POST", "/v1/test/admin", { username, password: "admin password" });
    return { username, secret: base32Decode(created.body.totp_secret) as Buffer };
  }
  /** The code of the service's current step (its sign-in clock may run ahead of this one). */
  const codeNow = async (secret: Buffer, stepsAhead = 0) => {
    const now = (await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 0 })).body.now;
    return totpCode(secret, Math.floor(Date.parse(now) / 30_000) + stepsAhead);
  };
  const login = (body: Record<string, string>, headers: Record<string, string> = csrf) =>
    api.call(
      "POST",
      "/v1/auth/admin/login",
      { platform: "web-admin", device_name: "Zelk Admin", ...body },
      headers,
    );

  it("needs the header, the password and a fresh one-time code", async () => {
    const admin = await newAdmin();
    const code = await codeNow(admin.secret);
    const cases: [Record<string, string>, Record<string, string>, string][] = [
      [{ username: admin.username, password: "admin password", totp: code }, {}, "csrf_required"],
      [{ username: admin.username, password: "wrong password", totp: code }, csrf, "invalid_credentials"],
      [{ username: admin.username, password: "admin password" }, csrf, "totp_required"],
      [
        {
          username: admin.username,
          password: "admin password",
          totp: code === "000000" ? "111111" : "000000",
        },
        csrf,
        "totp_invalid",
      ],
    ];
    for (const [body, headers, expected] of cases)
      expect((await login(body, headers)).body.error.code).toBe(expected);

    const signedIn = await login({ username: admin.username, password: "admin password", totp: code });
    expect(signedIn.status).toBe(200);
    expect(signedIn.body).toEqual({
      access_token: expect.any(String),
      user: expect.objectContaining({ is_admin: true }),
      device_id: expect.any(String),
    });
    const cookie = signedIn.headers.get("set-cookie") ?? "";
    expect(cookie).toMatch(
      /^zelk_admin=[^;]+; Path=\/v1\/auth\/admin; Max-Age=\d+; HttpOnly; SameSite=Strict/,
    );
    const replayed = await login({ username: admin.username, password: "admin password", totp: code });
    expect(replayed.body.error.code).toBe("totp_invalid");
  });

  it("asks the one-time code on the ordinary sign-in of an administrator's account too", async () => {
    const admin = await newAdmin();
    const code = await codeNow(admin.secret);
    const ordinary = (extra: Record<string, string>) =>
      api.call("POST", "/v1/auth/login", {
        username: admin.username,
        password: "admin password",
        ...deviceFields(),
        ...extra,
      });
    const replies = [];
    const extras: Record<string, string>[] = [
      {},
      { totp: code === "000000" ? "111111" : "000000" },
      { totp: code },
    ];
    for (const extra of extras) replies.push(await ordinary(extra));
    expect(replies.map((reply) => [reply.status, reply.body.error?.code])).toEqual([
      [401, "totp_required"],
      [401, "totp_invalid"],
      [200, undefined],
    ]);
  });

  it("stops guessing of the one-time code by someone who knows the password", async () => {
    const admin = await newAdmin();
    const code = await codeNow(admin.secret);
    const wrong = code === "000000" ? "111111" : "000000";
    const statuses = [];
    for (let i = 0; i < 10; i++)
      statuses.push(
        (await login({ username: admin.username, password: "admin password", totp: wrong })).status,
      );
    const right = await login({ username: admin.username, password: "admin password", totp: code });
    expect([...statuses, right.status]).toEqual([...Array(10).fill(401), 429]);
  });

  it("refreshes through the cookie, rotating it, and logs out", async () => {
    const admin = await newAdmin();
    const signedIn = await login({
      username: admin.username,
      password: "admin password",
      totp: await codeNow(admin.secret),
    });
    const cookieOf = (reply: { headers: Headers }) =>
      (reply.headers.get("set-cookie") ?? "").split(";")[0] as string;
    expect(signedIn.status, JSON.stringify(signedIn.body)).toBe(200);
    const first = cookieOf(signedIn);
    const refresh = (cookie: string, headers: Record<string, string> = csrf) =>
      api.call("POST", "/v1/auth/admin/refresh", undefined, { ...headers, Cookie: cookie });

    expect((await refresh(first, {})).body.error.code).toBe("csrf_required");
    const refreshed = await refresh(first);
    expect(refreshed.body).toMatchObject({ user: { is_admin: true }, device_id: signedIn.body.device_id });
    const second = cookieOf(refreshed);
    expect(second).not.toBe(first);
    expect(
      (await api.call("GET", "/v1/admin/totp", undefined, api.bearer(refreshed.body.access_token))).body,
    ).toEqual({
      enabled: true,
    });

    await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 31 });
    expect((await refresh(first)).body.error.code).toBe("refresh_reused");
    expect((await refresh(second)).status).toBe(401);
    const again = await login({
      username: admin.username,
      password: "admin password",
      totp: await codeNow(admin.secret, 1),
    });
    const out = await api.call("POST", "/v1/auth/admin/logout", undefined, {
      ...csrf,
      Cookie: cookieOf(again),
    });
    expect(out.headers.get("set-cookie")).toMatch(/^zelk_admin=; .*Max-Age=0/);
    expect(
      (await api.call("GET", "/v1/admin/totp", undefined, api.bearer(again.body.access_token))).status,
    ).toBe(401);
  });

  it("keeps ordinary sessions out of administration", async () => {
    const user = await api.register();
    const reply = await api.call("GET", "/v1/admin/totp", undefined, api.bearer(user.access_token));
    expect([reply.status, reply.body.error.code]).toEqual([403, "forbidden"]);
    const notAdmin = await login({ username: user.user.username, password: user.password });
    expect(notAdmin.body.error.code).toBe("forbidden");

    // A just-spent ordinary refresh token, within its grace, opens no administrator session.
    const rotated = await api.call("POST", "/v1/auth/refresh", { refresh_token: user.refresh_token });
    const asAdmin = await api.call("POST", "/v1/auth/admin/refresh", undefined, {
      ...csrf,
      Cookie: `zelk_admin=${user.refresh_token}`,
    });
    const lostReply = await api.call("POST", "/v1/auth/refresh", { refresh_token: user.refresh_token });
    expect([asAdmin.status, lostReply.status, lostReply.body.refresh_token]).toEqual([
      401,
      200,
      rotated.body.refresh_token,
    ]);
  });
});
