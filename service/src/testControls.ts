import { createDevice, createUser, publicUser } from "./accounts";
import type { ServiceContext } from "./context";
import { HttpError } from "./http";
import { issueTokens } from "./tokens";

/**
 * Controls that end-to-end tests use to arrange the service (accounts, injected failures).
 * Registered only when the ZELK_TEST_CONTROLS setting is on; the run command never sets it.
 */
export function registerTestControls({ db, router, settings }: ServiceContext): void {
  if (!settings.testControls) return;
  router.add("POST", "/v1/test/session", async (req) => {
    const body = ((await req.json()) ?? {}) as { username?: unknown; identity_pubkey?: unknown };
    if (typeof body.username !== "string" || !body.username)
      throw new HttpError(400, "username gerekli", "bad_request");
    const user = createUser(db, { username: body.username, password_hash: "!test" });
    const identity = typeof body.identity_pubkey === "string" ? body.identity_pubkey : null;
    const deviceId = createDevice(db, user.id, { name: "Test Zelk", identity_pubkey: identity });
    return {
      body: { ...issueTokens(db, user.id, deviceId), user: publicUser(user), device: { id: deviceId } },
    };
  });
}
