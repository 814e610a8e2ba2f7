import { describe, expect, it } from "vitest";
import { authTestService, deviceFields } from "./authClient";

const { api } = authTestService();

describe("the signed-in account", () => {
  it("reports the upload limit, and asks for a new identity only until the device publishes one", async () => {
    const account = await api.register();
    const me = () => api.call("GET", "/v1/me", undefined, api.bearer(account.access_token));
    expect((await me()).body).toMatchObject({
      user: { id: account.user.id },
      plan: { file_bytes: 2_147_483_648 },
      rotate_identity: false,
    });
    await api.call("POST", `/v1/test/devices/${account.device.id}/rotate-identity`);
    expect((await me()).body.rotate_identity).toBe(true);
    await api.call(
      "PUT",
      "/v1/me/keys",
      { identity_pubkey: deviceFields().identity_pubkey },
      api.bearer(account.access_token),
    );
    expect((await me()).body.rotate_identity).toBe(false);
  });

  it.each([
    [{ display_name: "  Ayşe  " }, { display_name: "Ayşe" }],
    [{ bio: "Merhaba" }, { bio: "Merhaba" }],
    [{ avatar_color: "#25D366" }, { avatar_color: "#25D366" }],
    [{ is_admin: true, username: "taken_over" }, { is_admin: false }],
  ])("changes only the profile fields it allows: %j", async (change, expected) => {
    const account = await api.register();
    const reply = await api.call("PATCH", "/v1/me", change, api.bearer(account.access_token));
    expect(reply.status).toBe(200);
    expect(reply.body.user).toMatchObject({ ...expected, username: account.user.username });
  });

  it.each([[{ display_name: "   " }], [{ bio: "x".repeat(141) }], [{ avatar_color: "red; drop" }]])(
    "refuses a profile change %j",
    async (change) => {
      const account = await api.register();
      expect((await api.call("PATCH", "/v1/me", change, api.bearer(account.access_token))).status).toBe(400);
    },
  );

  it("changes the password with the current one and signs out the other devices only", async () => {
    const account = await api.register();
    const other = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: account.password,
      ...deviceFields(),
    });
    const change = (current: string) =>
      api.call(
        "POST",
        "/v1/me/password",
        { current_password: current, new_password: "fresh password" },
        api.bearer(account.access_token),
      );
    expect((await change("wrong password")).body.error.code).toBe("wrong_password");
    expect((await change(account.password)).body).toEqual({ signed_out_devices: 1 });
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(other.body.access_token))).status).toBe(
      401,
    );
    const devices = await api.call("GET", "/v1/devices", undefined, api.bearer(account.access_token));
    expect(devices.body.devices).toEqual([
      expect.objectContaining({
        id: account.device.id,
        device_name: "Linux Zelk",
        platform: "linux",
        current: true,
      }),
    ]);
  });

  it("removes another device of the account but not a stranger's", async () => {
    const account = await api.register();
    const stranger = await api.register();
    const other = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: account.password,
      ...deviceFields(),
    });
    const remove = (device: string) =>
      api.call("DELETE", `/v1/devices/${device}`, undefined, api.bearer(account.access_token));
    expect((await remove(stranger.device.id)).status).toBe(404);
    expect((await remove(other.body.device.id)).status).toBe(204);
    expect((await api.call("GET", "/v1/me", undefined, api.bearer(other.body.access_token))).status).toBe(
      401,
    );
  });

  it("deletes the account only with the typed user name, a fresh password proof and the lock's PIN", async () => {
    const account = await api.register();
    await api.call("PUT", "/v1/me/reglock", { pin: "123456" }, api.bearer(account.access_token));
    const remove = (body: Record<string, string>) =>
      api.call("DELETE", "/v1/me", body, api.bearer(account.access_token));
    const confirm = `@${account.user.username}`;
    expect((await remove({ confirm: "someone_else" })).status).toBe(400);
    expect((await remove({ confirm })).body.error.code).toBe("reglock_wrong");
    expect((await remove({ confirm, reglock_pin: "123456" })).body.error.code).toBe("step_up_required");
    expect((await remove({ confirm, reglock_pin: "123456", password: "not it!!" })).body.error.code).toBe(
      "wrong_password",
    );
    expect((await remove({ confirm, reglock_pin: "123456", password: account.password })).status).toBe(204);
    const login = await api.call("POST", "/v1/auth/login", {
      username: account.user.username,
      password: account.password,
      ...deviceFields(),
    });
    expect(login.status).toBe(401);
  });
});

// Password hashing dominates; the time-out leaves room for a busy machine.
describe("a refused form on a good session", { timeout: 60_000 }, () => {
  // The client reads 401 and 403 as "credentials no longer accepted" and signs out; these refusals are the
  // form's, so they answer 400 or 422 and the session goes on.
  it.each([
    [
      "a wrong password at step-up",
      "POST",
      "/v1/auth/step-up",
      { password: "not it!!" },
      {},
      [422, "wrong_password"],
    ],
    [
      "a wrong current password",
      "POST",
      "/v1/me/password",
      { current_password: "not it!!", new_password: "new horse battery" },
      {},
      [422, "wrong_password"],
    ],
    [
      "a deletion without a fresh proof",
      "DELETE",
      "/v1/me",
      { confirm: "@me", reglock_pin: "123456" },
      {},
      [422, "step_up_required"],
    ],
    [
      "a wrong registration-lock PIN",
      "DELETE",
      "/v1/me/reglock",
      { pin: "000000" },
      {},
      [422, "reglock_wrong"],
    ],
    [
      "an administrator refresh without its header",
      "POST",
      "/v1/auth/admin/refresh",
      undefined,
      {},
      [400, "csrf_required"],
    ],
  ] as const)(
    "answers %s with a refusal the client does not read as signed out",
    async (_case, method, path, body, headers, expected) => {
      const account = await api.register();
      const bearer = api.bearer(account.access_token);
      await api.call("PUT", "/v1/me/reglock", { pin: "123456" }, bearer);
      const form = body && "confirm" in body ? { ...body, confirm: `@${account.user.username}` } : body;
      const refused = await api.call(method, path, form, { ...bearer, ...headers });
      const me = await api.call("GET", "/v1/me", undefined, bearer);
      expect([refused.status, refused.body.error.code, me.status]).toEqual([...expected, 200]);
    },
  );
});
