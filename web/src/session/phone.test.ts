import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors";
import { forgetPendingPhoneSignIn, normalisePhone, phoneSignIn, sendIdentityCode } from "./phone";

vi.mock("./deviceIdentity", () => ({
  deviceIdentityFields: async () => ({ identity_pubkey: "KEY", platform: "web", device_name: "Web Zelk" }),
}));

describe("normalisePhone", () => {
  it.each([
    ["05321234567", "+905321234567"],
    ["5321234567", "+905321234567"],
    ["0049 170 1234567", "+491701234567"],
    ["+90 (532) 123-45-67", "+905321234567"],
    ["90+532+1234567", "+905321234567"],
    ["491701234567", "+491701234567"],
    ["532123456", "532123456"],
    ["+1 202 555 0100", "+12025550100"],
    ["++44 20", "+4420"],
    ["", ""],
  ])("%j → %j", (typed, expected) => {
    expect(normalisePhone(typed)).toBe(expected);
  });
});

interface Sent {
  url: string;
  body: Record<string, unknown>;
}

/** Answers the provider and the service from a script of replies, recording what was sent. */
function scriptedFetch(replies: Array<[number, unknown]>) {
  const sent: Sent[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
    sent.push({ url: String(url), body: JSON.parse(String(init.body ?? "{}")) });
    const next = replies.shift();
    if (!next) throw new TypeError("no reply scripted");
    const [status, body] = next;
    return new Response(JSON.stringify(body), { status });
  });
  vi.stubGlobal("fetch", fetchMock);
  return sent;
}

const signInReply = {
  access_token: "a1",
  refresh_token: "r1",
  user: { id: "u1" },
  device: { id: "d1" },
};
const reglock = [
  423,
  { error: { message: "Kayıt kilidi", code: "reglock" }, reglock_token: "lock-token" },
] as const;
const reglockWrong = [423, { error: { message: "PIN yanlış", code: "reglock_wrong" } }] as const;

beforeEach(() => {
  forgetPendingPhoneSignIn();
  localStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe("phone sign-in with the registration lock", () => {
  it("through the provider: one code exchange, the same id token three times", async () => {
    const sent = scriptedFetch([
      [200, { idToken: "id-token-1" }],
      [...reglock],
      [...reglockWrong],
      [200, signInReply],
    ]);
    const phone = "+905321234567";
    await expect(phoneSignIn(phone, " 123456 ", "", "session-info")).rejects.toMatchObject({
      code: "reglock",
    });
    await expect(phoneSignIn(phone, "123456", "", "session-info", "0000")).rejects.toMatchObject({
      code: "reglock_wrong",
    });
    const session = await phoneSignIn(phone, "123456", "", "session-info", "1234");

    const exchanges = sent.filter((request) => request.url.includes("accounts:signInWithPhoneNumber"));
    expect(exchanges).toHaveLength(1);
    expect(exchanges[0]?.body).toEqual({ sessionInfo: "session-info", code: "123456" });
    const verifies = sent.filter((request) => request.url.endsWith("/v1/auth/phone/firebase"));
    expect(verifies.map((request) => request.body.id_token)).toEqual([
      "id-token-1",
      "id-token-1",
      "id-token-1",
    ]);
    expect(verifies.map((request) => request.body.reglock_pin)).toEqual([undefined, "0000", "1234"]);
    expect(verifies[0]?.body).toMatchObject({
      identity_pubkey: "KEY",
      platform: "web",
      device_name: "Web Zelk",
    });
    expect(session).toEqual({ access_token: "a1", refresh_token: "r1", user: { id: "u1" }, device_id: "d1" });
    expect(JSON.parse(localStorage.getItem("zelk.session") ?? "null")).toEqual(session);
  });

  it("with the service's code: the lock token comes back with the PIN", async () => {
    const sent = scriptedFetch([[...reglock], [200, signInReply]]);
    await expect(phoneSignIn("+905321234567", "111111")).rejects.toBeInstanceOf(ApiError);
    await phoneSignIn("+905321234567", "111111", "", "", "1234");
    expect(sent.map((request) => request.url)).toEqual(["/v1/auth/phone/verify", "/v1/auth/phone/verify"]);
    expect(sent[0]?.body).not.toHaveProperty("reglock_token");
    expect(sent[1]?.body).toMatchObject({ reglock_pin: "1234", reglock_token: "lock-token", code: "111111" });
  });

  it.each([
    ["another failure", [400, { error: { message: "Kod yanlış", code: "bad_code" } }]],
    ["a success", [200, signInReply]],
  ] as const)("forgets the pending sign-in after %s", async (_, second) => {
    const sent = scriptedFetch([
      [200, { idToken: "first" }],
      [...reglock],
      [...second],
      [200, { idToken: "second" }],
      [...reglock],
    ]);
    await phoneSignIn("+905321234567", "1", "", "info").catch(() => undefined);
    await phoneSignIn("+905321234567", "1", "", "info", "1234").catch(() => undefined);
    await phoneSignIn("+905321234567", "2", "", "info", "1234").catch(() => undefined);
    const tokens = sent
      .filter((request) => request.url.endsWith("/firebase"))
      .map((request) => request.body.id_token);
    expect(tokens).toEqual(["first", "first", "second"]);
  });

  it("does not reuse the pending id token for another number or without a PIN", async () => {
    const sent = scriptedFetch([
      [200, { idToken: "first" }],
      [...reglock],
      [200, { idToken: "other" }],
      [...reglock],
    ]);
    await phoneSignIn("+905321234567", "1", "", "info").catch(() => undefined);
    await phoneSignIn("+905551112233", "1", "", "info", "1234").catch(() => undefined);
    const tokens = sent
      .filter((request) => request.url.endsWith("/firebase"))
      .map((request) => request.body.id_token);
    expect(tokens).toEqual(["first", "other"]);
  });
});

describe("sendIdentityCode", () => {
  it("sends the normalised number and returns the session info", async () => {
    const sent = scriptedFetch([[200, { sessionInfo: "info-1" }]]);
    expect(await sendIdentityCode("0532 123 45 67", "captcha")).toBe("info-1");
    expect(sent[0]?.url).toMatch(/\/accounts:sendVerificationCode\?key=[A-Za-z0-9_-]{39}$/);
    expect(sent[0]?.body).toEqual({ phoneNumber: "+905321234567", recaptchaToken: "captcha" });
  });

  it("fails as a provider error with status 502 when the reply has no session info", async () => {
    scriptedFetch([[200, {}]]);
    await expect(sendIdentityCode("+905321234567", "captcha")).rejects.toMatchObject({
      status: 502,
      code: "HTTP_502",
    });
  });
});
