import { describe, expect, it } from "vitest";
import { authTestService, deviceFields } from "./authClient";

const { api } = authTestService();

let numbers = 0;
const newNumber = () => `+90532${String(1_000_000 + (process.pid % 1000) * 1000 + ++numbers).slice(-7)}`;

async function phoneCode(phone: string): Promise<string> {
  // Past the one-minute resend cooldown of the number.
  await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 61 });
  const sent = await api.call("POST", "/v1/auth/phone/send", { phone, channel: "sms" });
  expect(sent.status).toBe(200);
  return sent.body.dev_code;
}

async function phoneSignIn(phone: string) {
  const code = await phoneCode(phone);
  const reply = await api.call("POST", "/v1/auth/phone/verify", {
    phone,
    code,
    display_name: "",
    ...deviceFields(),
  });
  expect(reply.status).toBe(200);
  return reply.body;
}

describe("phone sign-in with the service's own codes", () => {
  it("reads national and spaced numbers as international ones and refuses non-numbers", async () => {
    const national = await api.call("POST", "/v1/auth/phone/send", { phone: "0 (532) 700 00 01" });
    expect(national.body).toEqual({ phone: "+905327000001", dev_code: expect.stringMatching(/^\d{6}$/) });
    const prefixed = await api.call("POST", "/v1/auth/phone/send", { phone: "0044 20 7946 0000" });
    expect(prefixed.body.phone).toBe("+442079460000");
    const bad = await api.call("POST", "/v1/auth/phone/send", { phone: "call me" });
    expect([bad.status, bad.body.error.code]).toEqual([400, "invalid_phone"]);
  });

  it("creates an account without credentials, which the user completes with name, password and e-mail", async () => {
    const phone = newNumber();
    const session = await phoneSignIn(phone);
    expect(session.user).toMatchObject({
      credentials_set: false,
      credentials_expired: false,
      display_name: "Zelk",
    });
    expect(session.user.username).toMatch(/^p_/);
    expect(Date.parse(session.user.credentials_until)).toBeGreaterThan(Date.now() + 80 * 86_400_000);

    const again = await phoneSignIn(phone);
    expect(again.user.id).toBe(session.user.id);

    const email = `phone${numbers}@example.test`;
    const completed = await api.call(
      "POST",
      "/v1/me/credentials",
      {
        display_name: "Ali",
        username: `ali_${numbers}`,
        password: "ali password",
        email,
        email_code: await api.emailCode(email),
      },
      api.bearer(session.access_token),
    );
    expect(completed.status).toBe(200);
    expect(completed.body.user).toMatchObject({
      username: `ali_${numbers}`,
      display_name: "Ali",
      credentials_set: true,
    });
    expect(completed.body.user.credentials_until).toBeUndefined();
    const login = await api.call("POST", "/v1/auth/login", {
      username: `ali_${numbers}`,
      password: "ali password",
      ...deviceFields(),
    });
    expect(login.body.user.id).toBe(session.user.id);
  });

  it.each([
    ["a display name over 200 characters", { display_name: "a".repeat(201) }],
    ["a display name that is not text", { display_name: 7 }],
    ["a registration-lock PIN over 128 characters", { reglock_pin: "1".repeat(129) }],
  ])("refuses %s before spending the code", async (_case, override) => {
    const phone = newNumber();
    const code = await phoneCode(phone);
    const verify = (extra: Record<string, unknown>) =>
      api.call("POST", "/v1/auth/phone/verify", {
        phone,
        code,
        display_name: "Ayşe",
        ...deviceFields(),
        ...extra,
      });
    const refused = await verify(override);
    const fixed = await verify({});
    expect([refused.status, refused.body.error.code, fixed.status]).toEqual([400, "bad_request", 200]);
  });

  it("registration lock: the right code meets 'reglock', a wrong PIN 'reglock_wrong', the right PIN signs in", async () => {
    const phone = newNumber();
    const owner = await phoneSignIn(phone);
    const pin = "246810";
    const lock = await api.call("PUT", "/v1/me/reglock", { pin }, api.bearer(owner.access_token));
    expect(lock.body).toEqual({ enabled: true });

    const code = await phoneCode(phone);
    const device = deviceFields();
    const verify = (extra: Record<string, string>) =>
      api.call("POST", "/v1/auth/phone/verify", { phone, code, ...device, ...extra });
    const locked = await verify({});
    expect([locked.status, locked.body.error.code]).toEqual([423, "reglock"]);
    const token = locked.body.reglock_token;
    expect(token).toEqual(expect.any(String));

    const wrong = await verify({ reglock_token: token, reglock_pin: "135790" });
    expect([wrong.status, wrong.body.error.code]).toEqual([403, "reglock_wrong"]);
    const right = await verify({ reglock_token: token, reglock_pin: pin });
    expect(right.status).toBe(200);
    expect(right.body.user.id).toBe(owner.user.id);
    // The token went with the sign-in, and the code was spent before it.
    expect((await verify({ reglock_token: token, reglock_pin: pin })).body.error.code).toBe("invalid_code");

    const off = await api.call("DELETE", "/v1/me/reglock", { pin: "000000" }, api.bearer(owner.access_token));
    expect(off.body.error.code).toBe("reglock_wrong");
    expect(
      (await api.call("DELETE", "/v1/me/reglock", { pin }, api.bearer(owner.access_token))).body,
    ).toEqual({
      enabled: false,
    });
  });
});

describe("phone sign-in through the identity provider", () => {
  const provider = (method: string, body: unknown) =>
    api.call("POST", `/idp/v1/accounts:${method}?key=test-key`, body);

  async function idToken(phone: string): Promise<string> {
    const sent = await provider("sendVerificationCode", { phoneNumber: phone, recaptchaToken: "token" });
    expect(sent.status).toBe(200);
    const code = (await api.call("GET", `/v1/test/idp/code?phone=${encodeURIComponent(phone)}`)).body.code;
    const signedIn = await provider("signInWithPhoneNumber", { sessionInfo: sent.body.sessionInfo, code });
    expect(signedIn.body.phoneNumber).toBe(phone);
    return signedIn.body.idToken;
  }

  it("names the provider in the phone configuration", async () => {
    await api.call("POST", "/v1/test/auth/phone-provider", { provider: "firebase", site_key: "site-key" });
    const config = await api.call("GET", "/v1/auth/phone/recaptcha");
    expect(config.body).toEqual({
      ok: true,
      site_key: "site-key",
      provider: "firebase",
      voice_supported: false,
    });
    await api.call("POST", "/v1/test/auth/phone-provider", { provider: "zelk", site_key: "" });
  });

  it.each([
    ["no reCAPTCHA token", { phoneNumber: "+905320000000" }, "MISSING_RECAPTCHA_TOKEN"],
    [
      "a national number",
      { phoneNumber: "05320000000", recaptchaToken: "t" },
      "INVALID_PHONE_NUMBER : Invalid format.",
    ],
  ])("answers a code request with %s in the provider's error shape", async (_case, body, message) => {
    const reply = await provider("sendVerificationCode", body);
    expect(reply.status).toBe(400);
    expect(reply.body.error).toMatchObject({ code: 400, message });
  });

  it("refuses a wrong code and a spent session", async () => {
    const phone = newNumber();
    const sent = await provider("sendVerificationCode", { phoneNumber: phone, recaptchaToken: "token" });
    const code = (await api.call("GET", `/v1/test/idp/code?phone=${encodeURIComponent(phone)}`)).body.code;
    const wrong = await provider("signInWithPhoneNumber", {
      sessionInfo: sent.body.sessionInfo,
      code: code === "000000" ? "111111" : "000000",
    });
    expect(wrong.body.error.message).toBe("INVALID_CODE");
    expect(
      (await provider("signInWithPhoneNumber", { sessionInfo: sent.body.sessionInfo, code })).status,
    ).toBe(200);
    const spent = await provider("signInWithPhoneNumber", { sessionInfo: sent.body.sessionInfo, code });
    expect(spent.body.error.message).toBe("INVALID_SESSION_INFO");
  });

  it("exchanges an id token for a session once, and the same token across a registration-lock retry", async () => {
    const phone = newNumber();
    const exchange = (token: string, extra: Record<string, string> = {}) =>
      api.call("POST", "/v1/auth/phone/firebase", { id_token: token, ...deviceFields(), ...extra });

    const first = await exchange(await idToken(phone));
    expect(first.status).toBe(200);
    expect(first.body.user.credentials_set).toBe(false);
    await api.call("PUT", "/v1/me/reglock", { pin: "112233" }, api.bearer(first.body.access_token));

    const token = await idToken(phone);
    expect((await exchange(token)).body.error.code).toBe("reglock");
    expect((await exchange(token, { reglock_pin: "999999" })).body.error.code).toBe("reglock_wrong");
    const unlocked = await exchange(token, { reglock_pin: "112233" });
    expect(unlocked.body.user.id).toBe(first.body.user.id);
    expect((await exchange(token, { reglock_pin: "112233" })).body.error.code).toBe("invalid_id_token");
  });

  it("refuses id tokens that are forged, altered, unsigned or expired", async () => {
    const token = await idToken(newNumber());
    const [header, claims, signature] = token.split(".") as [string, string, string];
    const altered = JSON.parse(Buffer.from(claims, "base64url").toString());
    altered.phone_number = "+15550000000";
    const alteredPart = Buffer.from(JSON.stringify(altered)).toString("base64url");
    const unsignedHeader = Buffer.from(JSON.stringify({ alg: "none", typ: "JWT" })).toString("base64url");
    const forgedSignature = Buffer.from(signature, "base64url").reverse().toString("base64url");
    for (const bad of [
      `${header}.${alteredPart}.${signature}`,
      `${unsignedHeader}.${claims}.`,
      `${header}.${claims}.${forgedSignature}`,
      "not-a-token",
    ]) {
      const reply = await api.call("POST", "/v1/auth/phone/firebase", { id_token: bad, ...deviceFields() });
      expect([reply.status, reply.body.error.code]).toEqual([401, "invalid_id_token"]);
    }
    await api.call("POST", "/v1/test/auth/clock", { advance_seconds: 3601 });
    const late = await api.call("POST", "/v1/auth/phone/firebase", { id_token: token, ...deviceFields() });
    expect(late.body.error.code).toBe("invalid_id_token");
  });
});
