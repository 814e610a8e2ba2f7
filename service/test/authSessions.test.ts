import { describe, expect, it } from "vitest";
import { authClient, authTestService, deviceFields, uniqueName } from "./authClient";
import { startTestService } from "./harness";

const { api, service } = authTestService();

describe("registration and password sign-in", () => {
  it("registers with an e-mail code, then signs in by user name or e-mail on a new device", async () => {
    const account = await api.register();
    expect(account.user).toMatchObject({
      username: account.user.username,
      credentials_set: true,
      is_admin: false,
    });
    expect(account.device.id).toEqual(expect.any(String));

    const identity = deviceFields();
    for (const login of [account.user.username, `${account.user.username}@example.test`]) {
      const reply = await api.call("POST", "/v1/auth/login", {
        username: login,
        password: "correct horse",
        ...identity,
      });
      expect(reply.status).toBe(200);
      expect(reply.body.device.id).not.toBe(account.device.id);
    }
    const row = service()
      .db.prepare("SELECT identity_pubkey, platform, name FROM devices WHERE id = ?")
      .get(account.device.id);
    expect(row).toEqual({ identity_pubkey: expect.any(String), platform: "linux", name: "Linux Zelk" });
    const hash = service()
      .db.prepare("SELECT password_hash FROM users WHERE id = ?")
      .get(account.user.id) as {
      password_hash: string;
    };
    expect(hash.password_hash).toMatch(/^scrypt\$/);
  });

  it("refuses a wrong password, an unknown user and a sign-in without an identity key alike", async () => {
    const account = await api.register();
    const wrong = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: "wrong horse",
      ...deviceFields(),
    });
    const unknown = await api.call("POST", "/v1/auth/login", {
      username: uniqueName("nobody"),
      password: "correct horse",
      ...deviceFields(),
    });
    expect([wrong.status, wrong.body.error.code]).toEqual([401, "invalid_credentials"]);
    expect(unknown.body.error).toEqual(wrong.body.error);
    const keyless = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: "correct horse",
      platform: "linux",
    });
    expect([keyless.status, keyless.body.error.code]).toEqual([400, "invalid_key"]);
  });

  it.each([
    ["a password under 8 bytes", { password: "short" }, "invalid_password"],
    ["a password over 72 bytes", { password: "ş".repeat(37) }, "invalid_password"],
    ["a bad user name", { username: "No Spaces" }, "invalid_username"],
    ["a placeholder user name", { username: "p_0123456789ab" }, "invalid_username"],
    ["a wrong e-mail code", { email_code: "00000x" }, "invalid_code"],
  ])("refuses registration with %s", async (_case, override, code) => {
    const username = uniqueName("reg");
    const email = `${username}@example.test`;
    const emailCode = await api.emailCode(email);
    const reply = await api.call("POST", "/v1/auth/register", {
      username,
      password: "correct horse",
      email,
      email_code: emailCode,
      ...deviceFields(),
      ...override,
    });
    expect([reply.status, reply.body.error.code]).toEqual([400, code]);
  });

  it("refuses a taken user name before spending the code", async () => {
    const first = await api.register();
    const email = `${uniqueName("other")}@example.test`;
    const code = await api.emailCode(email);
    const body = {
      username: first.user.username,
      password: "correct horse",
      email,
      email_code: code,
      ...deviceFields(),
    };
    expect((await api.call("POST", "/v1/auth/register", body)).body.error.code).toBe("username_taken");
    const retry = await api.call("POST", "/v1/auth/register", { ...body, username: uniqueName("free") });
    expect(retry.status).toBe(200);
  });
});

// Password hashing dominates these tests; the time-outs leave room for a busy machine.
describe("guessing", { timeout: 60_000 }, () => {
  it.each([
    ["a taken e-mail and a wrong code", "taken", "wrong", [400, "invalid_code"]],
    ["a free e-mail and a wrong code", "free", "wrong", [400, "invalid_code"]],
    ["a taken e-mail and its right code", "taken", "right", [409, "email_taken"]],
  ] as const)(
    "tells registration with %s only what the code proves",
    async (_case, address, code, expected) => {
      const owner = await api.register();
      // The owner's registration just used the address's one code of the minute.
      await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 61 });
      const email =
        address === "taken" ? `${owner.user.username}@example.test` : `${uniqueName("free")}@example.test`;
      const sent = await api.emailCode(email);
      const reply = await api.call("POST", "/v1/auth/register", {
        username: uniqueName("prober"),
        password: "correct horse",
        email,
        email_code: code === "right" ? sent : sent === "00000" ? "11111" : "00000",
        ...deviceFields(),
      });
      expect([reply.status, reply.body.error.code]).toEqual(expected);
    },
  );

  it("locks a stranger's address out of an account, not the owner", async () => {
    const owner = await api.register();
    const attempt = (password: string) => ({
      username: owner.user.username,
      password,
      ...deviceFields(),
    });
    const stranger: number[] = [];
    for (let i = 0; i < 11; i++)
      stranger.push(
        (await api.callFrom("127.0.0.2", "POST", "/v1/auth/login", attempt("wrong horse"))).status,
      );
    expect(stranger).toEqual([...Array(10).fill(401), 429]);
    const rightFromStranger = await api.callFrom(
      "127.0.0.2",
      "POST",
      "/v1/auth/login",
      attempt(owner.password),
    );
    const rightFromOwner = await api.call("POST", "/v1/auth/login", attempt(owner.password));
    expect([rightFromStranger.status, rightFromOwner.status]).toEqual([429, 200]);
  });
});

describe("one-time codes", () => {
  it("work once, expire after five minutes and die after five wrong guesses", async () => {
    const register = (email: string, code: string) =>
      api.call("POST", "/v1/auth/register", {
        username: uniqueName("code"),
        password: "correct horse",
        email,
        email_code: code,
        ...deviceFields(),
      });

    const reused = `${uniqueName("reuse")}@example.test`;
    const code = await api.emailCode(reused);
    expect((await register(reused, code)).status).toBe(200);
    const again = await register(`${uniqueName("x")}@example.test`, code);
    expect(again.body.error.code).toBe("invalid_code");

    const late = `${uniqueName("late")}@example.test`;
    const lateCode = await api.emailCode(late);
    await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 301 });
    expect((await register(late, lateCode)).body.error.code).toBe("code_expired");

    const guessed = `${uniqueName("guess")}@example.test`;
    const rightCode = await api.emailCode(guessed);
    const wrongCode = rightCode === "00000" ? "11111" : "00000";
    const codes = [];
    for (let i = 0; i < 5; i++) codes.push((await register(guessed, wrongCode)).body.error.code);
    expect(codes).toEqual([
      "invalid_code",
      "invalid_code",
      "invalid_code",
      "invalid_code",
      "too_many_attempts",
    ]);
    expect((await register(guessed, rightCode)).body.error.code).toBe("invalid_code");
  });

  it("answers a second request within a minute with 429 and the seconds to wait", async () => {
    const email = `${uniqueName("rate")}@example.test`;
    await api.emailCode(email);
    const second = await api.call("POST", "/v1/auth/email/send", { email });
    expect(second.status).toBe(429);
    expect(second.body.error).toMatchObject({ code: "rate_limited", retry_after: expect.any(Number) });
    expect(second.body.error.retry_after).toBeGreaterThan(50);
    expect(second.headers.get("retry-after")).toBe(String(second.body.error.retry_after));
  });

  it("carries dev_code only when development codes are on", async () => {
    const quiet = await startTestService({ devCodes: false });
    try {
      const reply = await authClient(quiet).call("POST", "/v1/auth/email/send", { email: "a@example.test" });
      expect(reply.status).toBe(200);
      expect(reply.body).toEqual({ ok: true });
    } finally {
      await quiet.close();
    }
  });
});

describe("refresh and logout", { timeout: 30_000 }, () => {
  it("rotates the refresh token and revokes the device's tokens when an old one comes back", async () => {
    const account = await api.register();
    const first = await api.call("POST", "/v1/auth/refresh", { refresh_token: account.refresh_token });
    expect(first.status).toBe(200);
    expect(first.body).toEqual({
      access_token: expect.any(String),
      refresh_token: expect.any(String),
      user: expect.objectContaining({ id: account.user.id }),
      device_id: account.device.id,
    });
    expect(first.body.refresh_token).not.toBe(account.refresh_token);
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(first.body.access_token))).status).toBe(
      200,
    );

    // Past the grace a lost reply gets, the old token can only be a copy.
    await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 31 });
    const replay = await api.call("POST", "/v1/auth/refresh", { refresh_token: account.refresh_token });
    expect([replay.status, replay.body.error.code]).toEqual([401, "refresh_reused"]);
    // Both holders lose the session: the newest pair is revoked too.
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(first.body.access_token))).status).toBe(
      401,
    );
    const next = await api.call("POST", "/v1/auth/refresh", { refresh_token: first.body.refresh_token });
    expect(next.status).toBe(401);
  });

  it("gives a client whose reply was lost the same pair once, and signs out a third presentation", async () => {
    const account = await api.register();
    const refresh = (token: string) => api.call("POST", "/v1/auth/refresh", { refresh_token: token });
    const rotated = await refresh(account.refresh_token);
    const lostReplyRetry = await refresh(account.refresh_token);
    expect([lostReplyRetry.status, lostReplyRetry.body]).toEqual([200, rotated.body]);
    const third = await refresh(account.refresh_token);
    expect([third.status, third.body.error.code]).toEqual([401, "refresh_reused"]);
    const devices = await api.call("GET", "/v1/devices", undefined, api.bearer(account.access_token));
    const afterwards = await refresh(rotated.body.refresh_token);
    expect([devices.status, afterwards.status]).toEqual([401, 401]);
  });

  it.each([
    [
      "after the next rotation",
      async (_token: string, next: string) => api.call("POST", "/v1/auth/refresh", { refresh_token: next }),
    ],
    ["after the grace", async () => api.call("POST", "/v1/test/auth/clock", { advance_seconds: 31 })],
  ])("treats the previous token %s as a copy and drops the device from the list", async (_case, between) => {
    const account = await api.register();
    const other = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: account.password,
      ...deviceFields(),
    });
    const rotated = await api.call("POST", "/v1/auth/refresh", { refresh_token: account.refresh_token });
    await between(account.refresh_token, rotated.body.refresh_token);
    const again = await api.call("POST", "/v1/auth/refresh", { refresh_token: account.refresh_token });
    expect([again.status, again.body.error.code]).toEqual([401, "refresh_reused"]);
    const listed = await api.call("GET", "/v1/devices", undefined, api.bearer(other.body.access_token));
    expect(listed.body.devices.map((device: { id: string }) => device.id)).toEqual([other.body.device.id]);
  });

  it("logout revokes the device, and repeating it still answers success", async () => {
    const account = await api.register();
    const other = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: account.password,
      ...deviceFields(),
    });
    for (let i = 0; i < 2; i++) {
      const reply = await api.call("POST", "/v1/auth/logout", { refresh_token: account.refresh_token });
      expect(reply.status).toBe(200);
    }
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(account.access_token))).status).toBe(401);
    expect(
      (await api.call("POST", "/v1/auth/refresh", { refresh_token: account.refresh_token })).status,
    ).toBe(401);
    const devices = await api.call("GET", "/v1/devices", undefined, api.bearer(other.body.access_token));
    expect(devices.body.devices.map((device: { id: string }) => device.id)).toEqual([other.body.device.id]);
  });
  it("logout with a token that another tab already rotated still ends the session", async () => {
    const account = await api.register();
    const rotated = await api.call("POST", "/v1/auth/refresh", { refresh_token: account.refresh_token });
    await api.call("POST", "/v1/auth/logout", { refresh_token: account.refresh_token });
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(rotated.body.access_token))).status).toBe(
      401,
    );
  });
});

describe("password recovery", () => {
  it("resets the password with the e-mailed code, signs every device out, and spends the code", async () => {
    const account = await api.register();
    const email = `${account.user.username}@example.test`;
    const sent = await api.call("POST", "/v1/auth/password/recovery/send", { email });
    expect(sent.body).toEqual({ ok: true, dev_code: expect.stringMatching(/^[0-9a-f]{32}$/) });
    const unknown = await api.call("POST", "/v1/auth/password/recovery/send", {
      email: "nobody@example.test",
    });
    expect(unknown.body).toEqual({ ok: true });

    const reset = { email, code: ` ${sent.body.dev_code.toUpperCase()} `, password: "new password 1" };
    expect((await api.call("POST", "/v1/auth/password/recovery/reset", reset)).body).toEqual({ ok: true });
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(account.access_token))).status).toBe(401);
    const login = (password: string) =>
      api.call("POST", "/v1/auth/login", { username: account.user.username, password, ...deviceFields() });
    expect((await login("new password 1")).status).toBe(200);
    expect((await login(account.password)).status).toBe(401);
    const reused = await api.call("POST", "/v1/auth/password/recovery/reset", {
      ...reset,
      password: "third pass",
    });
    expect(reused.body.error.code).toBe("invalid_code");
  });
});

describe("token lifetimes", () => {
  it("end by the service's clock: access after 15 minutes, refresh after 60 days", async () => {
    const own = await startTestService();
    try {
      const client = authClient(own);
      const account = await client.register();
      const me = (token: string) => client.call("GET", "/v1/me", undefined, client.bearer(token));
      const refresh = (token: string) => client.call("POST", "/v1/auth/refresh", { refresh_token: token });
      expect((await me(account.access_token)).status).toBe(200);
      await client.call("POST", "/v1/test/auth/clock", { advance_seconds: 15 * 60 + 1 });
      expect((await me(account.access_token)).status).toBe(401);
      const renewed = await refresh(account.refresh_token);
      expect(renewed.status).toBe(200);
      await client.call("POST", "/v1/test/auth/clock", { advance_seconds: 60 * 24 * 60 * 60 + 1 });
      expect((await refresh(renewed.body.refresh_token)).status).toBe(401);
    } finally {
      await own.close();
    }
  });
});
