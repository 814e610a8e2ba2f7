import { randomBytes, randomUUID } from "node:crypto";
import { findUser, type UserRow } from "../accounts";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { nowIso, requireCaller } from "../tokens";
import { type AuthContext, clientAddress, nowSeconds } from "./context";
import { readDeviceFields, signInDevice } from "./deviceSignIn";
import { requireFreshProof } from "./stepUp";
import { relyingParty, verifyAssertion, verifyRegistration } from "./webauthn";

const CHALLENGE_SECONDS = 5 * 60;
const PASSKEY_FAILED_TEXT = "Passkey doğrulanamadı";

interface PasskeyRow {
  id: string;
  user_id: string;
  name: string;
  public_key: string;
  sign_count: number;
  created_at: string;
}

const userHandleOf = (user: UserRow) => Buffer.from(user.id, "utf8").toString("base64url");
const bytesOf = (text: string) => Buffer.from(text, "base64url");

/** Runs a passkey check; any refusal or malformed input becomes one error without detail. */
function checked<T>(check: () => T): T {
  try {
    return check();
  } catch {
    throw new HttpError(400, PASSKEY_FAILED_TEXT, "passkey_invalid");
  }
}

/** Passkeys: registration for a signed-in account, sign-in, listing and deletion (with a fresh password proof). */
export function registerPasskeys(ctx: AuthContext): void {
  const { db, router, limits } = ctx;
  const rp = relyingParty(ctx.settings.passkeyRpId ?? "localhost", ctx.settings.passkeyOrigins ?? []);

  const newChallenge = (purpose: "register" | "login", userId: string | null) => {
    const now = nowSeconds(ctx);
    const id = randomUUID();
    const challenge = randomBytes(32).toString("base64url");
    db.prepare("DELETE FROM auth_challenges WHERE expires_at <= ?").run(now);
    db.prepare(
      "INSERT INTO auth_challenges (id, purpose, user_id, challenge, expires_at) VALUES (?, ?, ?, ?, ?)",
    ).run(id, purpose, userId, challenge, now + CHALLENGE_SECONDS);
    return { id, challenge };
  };

  /** Spends a challenge: each one answers a single ceremony, of its purpose and account, before it expires. */
  const takeChallenge = (id: string, purpose: string, userId: string | null): string => {
    const row = db.prepare("DELETE FROM auth_challenges WHERE id = ? RETURNING *").get(id) as
      | { purpose: string; user_id: string | null; challenge: string; expires_at: number }
      | undefined;
    if (!row || row.purpose !== purpose || row.user_id !== userId || row.expires_at <= nowSeconds(ctx))
      throw new HttpError(400, "Passkey isteğinin süresi doldu, yeniden dene", "challenge_expired");
    return row.challenge;
  };

  router.add("GET", "/v1/auth/passkey/config", () => ({ body: { enabled: true } }));

  router.add("POST", "/v1/auth/passkey/register/begin", (req) => {
    const caller = requireCaller(ctx, req);
    const user = findUser(db, caller.userId);
    if (!user) throw new HttpError(401, "Oturum süresi doldu, yeniden giriş yap", "unauthorized");
    const { id, challenge } = newChallenge("register", user.id);
    const exclude = (
      db.prepare("SELECT id FROM passkeys WHERE user_id = ?").all(user.id) as { id: string }[]
    ).map((row) => row.id);
    return {
      body: {
        challenge,
        rp: { id: rp.id, name: "Zelk" },
        user: { id: userHandleOf(user), name: user.username ?? "", displayName: user.display_name },
        exclude,
        challenge_id: id,
      },
    };
  });

  router.add("POST", "/v1/auth/passkey/register/finish", async (req) => {
    const caller = requireCaller(ctx, req);
    const body = await bodyOf(req);
    const challenge = takeChallenge(textOf(body, "challenge_id", { max: 64 }), "register", caller.userId);
    const passkey = checked(() =>
      verifyRegistration({
        attestationObject: bytesOf(textOf(body, "attestation_object", { max: 16_384 })),
        clientDataJson: bytesOf(textOf(body, "client_data_json", { max: 8192 })),
        challenge,
        rp,
      }),
    );
    const name = textOf(body, "name", { max: 200 }).slice(0, 64);
    const createdAt = nowIso();
    const added = db
      .prepare(
        `INSERT OR IGNORE INTO passkeys (id, user_id, name, public_key, sign_count, created_at)
         VALUES (?, ?, ?, ?, ?, ?)`,
      )
      .run(passkey.id, caller.userId, name, JSON.stringify(passkey.publicKey), passkey.signCount, createdAt);
    if (added.changes !== 1) throw new HttpError(409, "Bu passkey zaten kayıtlı", "passkey_exists");
    return { body: { passkey: { id: passkey.id, name, created_at: createdAt } } };
  });

  router.add("POST", "/v1/auth/passkey/login/begin", (req) => {
    limits.loginPerClient(clientAddress(req));
    const { id, challenge } = newChallenge("login", null);
    return { body: { challenge, rp_id: rp.id, challenge_id: id } };
  });

  router.add("POST", "/v1/auth/passkey/login/finish", async (req) => {
    const body = await bodyOf(req);
    const device = readDeviceFields(body);
    const challenge = takeChallenge(textOf(body, "challenge_id", { max: 64 }), "login", null);
    const passkey = db
      .prepare("SELECT * FROM passkeys WHERE id = ?")
      .get(textOf(body, "id", { max: 2048 })) as PasskeyRow | undefined;
    const user = passkey ? findUser(db, passkey.user_id) : undefined;
    if (!passkey || !user) throw new HttpError(400, PASSKEY_FAILED_TEXT, "passkey_invalid");
    const handle = textOf(body, "user_handle", { max: 256 });
    if (handle && handle !== userHandleOf(user))
      throw new HttpError(400, PASSKEY_FAILED_TEXT, "passkey_invalid");
    const signCount = checked(() =>
      verifyAssertion({
        authenticatorData: bytesOf(textOf(body, "authenticator_data", { max: 8192 })),
        clientDataJson: bytesOf(textOf(body, "client_data_json", { max: 8192 })),
        signature: bytesOf(textOf(body, "signature", { max: 1024 })),
        challenge,
        rp,
        publicKey: JSON.parse(passkey.public_key),
        storedSignCount: passkey.sign_count,
      }),
    );
    db.prepare("UPDATE passkeys SET sign_count = ?, last_used_at = ? WHERE id = ?").run(
      signCount,
      nowIso(),
      passkey.id,
    );
    return { body: signInDevice(ctx, user, device) };
  });

  router.add("GET", "/v1/auth/passkeys", (req) => {
    const caller = requireCaller(ctx, req);
    const passkeys = db
      .prepare("SELECT id, name, created_at FROM passkeys WHERE user_id = ? ORDER BY created_at")
      .all(caller.userId);
    return { body: { passkeys } };
  });

  router.add("DELETE", "/v1/auth/passkeys/{passkey}", async (req) => {
    const caller = requireCaller(ctx, req);
    const user = findUser(db, caller.userId);
    const owned = db
      .prepare("SELECT id FROM passkeys WHERE id = ? AND user_id = ?")
      .get(req.params.passkey ?? "", caller.userId);
    if (!user || !owned) throw new HttpError(404, "Passkey bulunamadı", "passkey_not_found");
    await requireFreshProof(ctx, req, caller, user);
    db.prepare("DELETE FROM passkeys WHERE id = ? AND user_id = ?").run(
      req.params.passkey ?? "",
      caller.userId,
    );
    return undefined;
  });
}
