import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { createAdministrator } from "./admin";
import type { AuthArea } from "./index";
import { newTotpSecret } from "./totp";

/** Test-only controls of the sign-in area, registered by the test-controls area. */
export function registerAuthTestControls({ ctx, identityProvider }: AuthArea): void {
  const { db, router } = ctx;

  // An administrator with a one-time-code secret (a fresh one unless given).
  router.add("POST", "/v1/test/admin", async (req) => {
    const body = await bodyOf(req);
    const username = textOf(body, "username", { max: 64 });
    const password = textOf(body, "password", { max: 200, trim: false });
    if (!username || !password) throw new HttpError(400, "username and password", "bad_request");
    const totpSecret = textOf(body, "totp_secret", { max: 128 }) || newTotpSecret();
    const user = createAdministrator(ctx, { username, password, totpSecret });
    return { body: { user_id: user.id, totp_secret: totpSecret } };
  });

  // Which phone provider the configuration names, and its reCAPTCHA site key.
  router.add("POST", "/v1/test/auth/phone-provider", async (req) => {
    const body = await bodyOf(req);
    const provider = textOf(body, "provider", { max: 16 });
    if (provider !== "zelk" && provider !== "firebase") throw new HttpError(400, "provider", "bad_request");
    ctx.phone.provider = provider;
    ctx.phone.siteKey = textOf(body, "site_key", { max: 200 });
    return { body: { ...ctx.phone } };
  });

  // The last code the stand-in identity provider "sent" to a number.
  router.add("GET", "/v1/test/idp/code", (req) => {
    const code = identityProvider?.lastCode(req.url.searchParams.get("phone") ?? "");
    if (!code) throw new HttpError(404, "no code", "not_found");
    return { body: { code } };
  });

  // Asks the device to replace its current identity key at its next start.
  router.add("POST", "/v1/test/devices/{device}/rotate-identity", (req) => {
    const done = db
      .prepare(
        "UPDATE devices SET rotate_identity_of = identity_pubkey WHERE id = ? AND identity_pubkey IS NOT NULL",
      )
      .run(req.params.device ?? "");
    if (done.changes !== 1) throw new HttpError(404, "no device with an identity key", "not_found");
    return { body: { ok: true } };
  });
}
