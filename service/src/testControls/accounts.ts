import { createDevice, createUser, findUser, publicUser, type UserRow } from "../accounts";
import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";
import { issueTokens } from "../tokens";

/** Accounts and devices made in one call, for tests that need someone signed in. */
export function registerTestAccounts(ctx: ServiceContext): void {
  const { db, router, clock } = ctx;
  const signedIn = (user: UserRow, deviceId: string) => ({
    ...issueTokens(ctx, user.id, deviceId),
    user: publicUser(user, clock.now()),
    device: { id: deviceId },
  });

  router.add("POST", "/v1/test/session", async (req) => {
    const body = await bodyOf(req);
    if (typeof body.username !== "string" || !body.username)
      throw new HttpError(400, "username gerekli", "bad_request");
    const user = createUser(db, { username: body.username, password_hash: "!test" });
    const identity = typeof body.identity_pubkey === "string" ? body.identity_pubkey : null;
    const deviceId = createDevice(db, user.id, { name: "Test Zelk", identity_pubkey: identity });
    return { body: signedIn(user, deviceId) };
  });

  // Another device of an existing test account, for tests of several devices per user.
  router.add("POST", "/v1/test/device", async (req) => {
    const body = await bodyOf(req);
    const user = typeof body.user_id === "string" ? findUser(db, body.user_id) : undefined;
    if (!user) throw new HttpError(404, "Kullanıcı bulunamadı", "user_not_found");
    const deviceId = createDevice(db, user.id, { name: "Test Zelk" });
    return { body: signedIn(user, deviceId) };
  });
}
