import { describe, expect, it } from "vitest";
import { decodeCbor } from "../src/auth/cbor";
import { authTestService, deviceFields } from "./authClient";
import { type CeremonyOptions, encodeCbor, softAuthenticator } from "./softAuthenticator";

const ORIGIN = "http://localhost:5173";
const { api } = authTestService({ passkeyRpId: "localhost" });

/** A registered account with one passkey on a software authenticator. */
async function accountWithPasskey() {
  const account = await api.register();
  const authenticator = softAuthenticator({ rpId: "localhost", origin: ORIGIN });
  const begin = await api.call(
    "POST",
    "/v1/auth/passkey/register/begin",
    {},
    api.bearer(account.access_token),
  );
  expect(begin.body).toMatchObject({
    rp: { id: "localhost" },
    exclude: [],
    user: { name: account.user.username },
  });
  const finish = await api.call(
    "POST",
    "/v1/auth/passkey/register/finish",
    {
      challenge_id: begin.body.challenge_id,
      ...authenticator.register(begin.body.challenge),
      name: "Web Zelk",
    },
    api.bearer(account.access_token),
  );
  expect(finish.status).toBe(200);
  return { account, authenticator, userHandle: begin.body.user.id as string };
}

async function loginWith(
  authenticator: ReturnType<typeof softAuthenticator>,
  userHandle: string,
  options: CeremonyOptions & { challenge?: string; challengeId?: string } = {},
) {
  const begin = await api.call("POST", "/v1/auth/passkey/login/begin", {});
  const assertion = authenticator.assert(options.challenge ?? begin.body.challenge, userHandle, options);
  return api.call("POST", "/v1/auth/passkey/login/finish", {
    challenge_id: options.challengeId ?? begin.body.challenge_id,
    ...assertion,
    ...deviceFields(),
  });
}

describe("passkeys", () => {
  it("registers a passkey and signs in with it on a new device", async () => {
    const { account, authenticator, userHandle } = await accountWithPasskey();
    const list = await api.call("GET", "/v1/auth/passkeys", undefined, api.bearer(account.access_token));
    expect(list.body.passkeys).toEqual([
      { id: authenticator.id, name: "Web Zelk", created_at: expect.any(String) },
    ]);
    const again = await api.call(
      "POST",
      "/v1/auth/passkey/register/begin",
      {},
      api.bearer(account.access_token),
    );
    expect(again.body.exclude).toEqual([authenticator.id]);

    const signedIn = await loginWith(authenticator, userHandle);
    expect(signedIn.status).toBe(200);
    expect(signedIn.body.user.id).toBe(account.user.id);
    expect(signedIn.body.device.id).not.toBe(account.device.id);
  });

  it.each<[string, CeremonyOptions & { challenge?: string }]>([
    ["another origin", { origin: "https://evil.example" }],
    ["another challenge", { challenge: "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" }],
    ["a registration's client data", { type: "webauthn.create" }],
    ["another relying party", { rpId: "evil.example" }],
    ["no user verification", { flags: 0x01 }],
    ["a sign count that went back", { signCount: 0 }],
  ])("refuses an assertion with %s", async (_case, options) => {
    const { authenticator, userHandle } = await accountWithPasskey();
    expect((await loginWith(authenticator, userHandle)).status).toBe(200);
    const refused = await loginWith(authenticator, userHandle, options);
    expect([refused.status, refused.body.error.code]).toEqual([400, "passkey_invalid"]);
  });

  it("spends each challenge once and refuses another account's user handle", async () => {
    const { authenticator, userHandle } = await accountWithPasskey();
    const begin = await api.call("POST", "/v1/auth/passkey/login/begin", {});
    const finish = (handle: string) =>
      api.call("POST", "/v1/auth/passkey/login/finish", {
        challenge_id: begin.body.challenge_id,
        ...authenticator.assert(begin.body.challenge, handle),
        ...deviceFields(),
      });
    expect((await finish(userHandle)).status).toBe(200);
    expect((await finish(userHandle)).body.error.code).toBe("challenge_expired");
    const other = await accountWithPasskey();
    const wrongHandle = await loginWith(authenticator, other.userHandle);
    expect(wrongHandle.body.error.code).toBe("passkey_invalid");
  });

  it.each<[string, CeremonyOptions]>([
    ["another origin", { origin: "http://127.0.0.1:5173" }],
    ["an attestation other than none", { fmt: "packed" }],
    ["no attested credential", { flags: 0x05 }],
  ])("refuses a registration with %s", async (_case, options) => {
    const account = await api.register();
    const begin = await api.call(
      "POST",
      "/v1/auth/passkey/register/begin",
      {},
      api.bearer(account.access_token),
    );
    const authenticator = softAuthenticator({ rpId: "localhost", origin: ORIGIN });
    const finish = await api.call(
      "POST",
      "/v1/auth/passkey/register/finish",
      { challenge_id: begin.body.challenge_id, ...authenticator.register(begin.body.challenge, options) },
      api.bearer(account.access_token),
    );
    expect([finish.status, finish.body.error.code]).toEqual([400, "passkey_invalid"]);
  });

  it("deletes a passkey only with a fresh password proof", async () => {
    const { account, authenticator } = await accountWithPasskey();
    const remove = (headers: Record<string, string> = {}) =>
      api.call("DELETE", `/v1/auth/passkeys/${authenticator.id}`, undefined, {
        ...api.bearer(account.access_token),
        ...headers,
      });
    expect((await remove()).body.error.code).toBe("step_up_required");
    expect((await remove({ "X-Step-Up-Token": "made-up" })).body.error.code).toBe("step_up_required");
    const stepUp = await api.call(
      "POST",
      "/v1/auth/step-up",
      { password: account.password },
      api.bearer(account.access_token),
    );
    expect((await remove({ "X-Step-Up-Token": stepUp.body.step_up_token })).status).toBe(204);
    const list = await api.call("GET", "/v1/auth/passkeys", undefined, api.bearer(account.access_token));
    expect(list.body.passkeys).toEqual([]);
  });
});

describe("CBOR reading", () => {
  it("round-trips the values attestation objects use", () => {
    const value = new Map<number | string, unknown>([
      ["fmt", "none"],
      [-2, Buffer.alloc(32, 7)],
      [1, [0, 23, 24, 255, 256, -1, -25]],
    ]);
    const decoded = decodeCbor(encodeCbor(value)) as Map<number | string, unknown>;
    expect(decoded.get("fmt")).toBe("none");
    expect(Buffer.from(decoded.get(-2) as Uint8Array)).toEqual(Buffer.alloc(32, 7));
    expect(decoded.get(1)).toEqual([0, 23, 24, 255, 256, -1, -25]);
  });

  it.each([
    ["truncated bytes", [0x58, 0x20, 1, 2]],
    ["trailing bytes", [0x01, 0x02]],
    ["an indefinite length", [0x5f, 0x41, 0x00, 0xff]],
    ["a duplicate map key", [0xa2, 0x01, 0x01, 0x01, 0x02]],
    ["a huge array length", [0x9a, 0xff, 0xff, 0xff, 0xff]],
    ["deep nesting", [...Array(40).fill(0x81), 0x00]],
    ["a tag", [0xc1, 0x00]],
  ])("refuses %s", (_case, bytes) => {
    expect(() => decodeCbor(Uint8Array.from(bytes))).toThrow();
  });
});
