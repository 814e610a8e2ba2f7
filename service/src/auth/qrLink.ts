import { createHash, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import { createDevice, findUser, publicUser } from "../accounts";
import { HttpError } from "../http";
import { bodyOf, textOf } from "../requestBody";
import { issueTokens, requireCaller } from "../tokens";
import { type AuthContext, clientAddress, nowSeconds } from "./context";
import { readDeviceFields } from "./deviceSignIn";
import { requireFreshProof } from "./stepUp";

/** The only linking mode: the new device keeps its own identity key and no private key travels. */
export const KEY_MODE = "device-local-v1";
const LINK_SECONDS = 120;
/** Time an approved link has for its new device to collect the session. */
const COLLECT_SECONDS = 60;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const NOT_FOUND = () => new HttpError(404, "Karekod bulunamadı", "link_not_found");
const EXPIRED = () => new HttpError(410, "Karekodun süresi doldu, yenisini oluştur", "link_expired");

interface LinkRow {
  id: string;
  secret_hash: string;
  identity_pubkey: string;
  platform: string;
  device_name: string;
  status: "pending" | "approved" | "consumed";
  user_id: string | null;
  device_id: string | null;
  expires_at: number;
  collector_hash: string | null;
}

const secretHash = (secret: string) => createHash("sha256").update(secret).digest();

/** The 32 bytes of a standard base64 text, else undefined. */
function bytes32(text: string): Buffer | undefined {
  if (!/^[A-Za-z0-9+/]{43}=$/.test(text)) return undefined;
  const bytes = Buffer.from(text, "base64");
  return bytes.length === 32 ? bytes : undefined;
}

/**
 * Proof that a poll comes from the device that asked for the code: it registered the hash of a secret that
 * never appears in the QR code, so someone who saw the code cannot collect the approved session.
 */
function isCollector(row: LinkRow, collectSecret: string): boolean {
  const secret = bytes32(collectSecret);
  if (!secret || !row.collector_hash) return false;
  return timingSafeEqual(
    Buffer.from(row.collector_hash, "hex"),
    createHash("sha256").update(secret).digest(),
  );
}

/** QR device link: a new device shows a code, a signed-in device of the account approves it. */
export function registerQrLink(ctx: AuthContext): void {
  const { db, router, limits } = ctx;

  /** The link named by the path, when the secret matches; unknown ids and wrong secrets look alike. */
  const linkFor = (id: string, secret: string): LinkRow => {
    if (!UUID.test(id) || !secret) throw NOT_FOUND();
    const row = db.prepare("SELECT * FROM link_codes WHERE id = ?").get(id.toLowerCase()) as
      | LinkRow
      | undefined;
    if (!row || !timingSafeEqual(Buffer.from(row.secret_hash, "hex"), secretHash(secret))) throw NOT_FOUND();
    if (row.status === "consumed" || row.expires_at <= nowSeconds(ctx)) throw EXPIRED();
    return row;
  };

  router.add("POST", "/v1/auth/qr/new", async (req) => {
    const body = await bodyOf(req);
    const device = readDeviceFields(body);
    const collectorHash = bytes32(textOf(body, "collect_hash", { max: 64 }));
    if (!collectorHash)
      throw new HttpError(
        400,
        "İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.",
        "link_update_needed",
      );
    limits.linkCodesPerClient(clientAddress(req));
    const now = nowSeconds(ctx);
    db.prepare("DELETE FROM link_codes WHERE expires_at <= ?").run(now);
    const id = randomUUID();
    const secret = randomBytes(32).toString("base64url");
    db.prepare(
      `INSERT INTO link_codes (id, secret_hash, collector_hash, identity_pubkey, platform, device_name, expires_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    ).run(
      id,
      secretHash(secret).toString("hex"),
      collectorHash.toString("hex"),
      device.identity_pubkey,
      device.platform,
      device.device_name,
      now + LINK_SECONDS,
    );
    return { body: { id, secret, key_mode: KEY_MODE, expires_in: LINK_SECONDS } };
  });

  router.add("POST", "/v1/auth/qr/{id}/status", async (req) => {
    const body = await bodyOf(req);
    const row = linkFor(req.params.id ?? "", textOf(body, "secret", { max: 128 }));
    // Someone who only saw the code learns nothing, not even that it is waiting.
    if (!isCollector(row, textOf(body, "collect_secret", { max: 64 }))) throw NOT_FOUND();
    if (row.status === "pending") return { body: { status: "pending" } };
    // The session is handed out once; the link is spent with it.
    const taken = db
      .prepare("UPDATE link_codes SET status = 'consumed' WHERE id = ? AND status = 'approved'")
      .run(row.id);
    const user = row.user_id ? findUser(db, row.user_id) : undefined;
    if (taken.changes !== 1 || !user || !row.device_id) throw EXPIRED();
    return {
      body: {
        status: "approved",
        ...issueTokens(ctx, user.id, row.device_id),
        user: publicUser(user, ctx.clock.now()),
        device_id: row.device_id,
        key_mode: KEY_MODE,
        identity_pubkey: row.identity_pubkey,
      },
    };
  });

  router.add("POST", "/v1/auth/qr/{id}/approve", async (req) => {
    const caller = requireCaller(ctx, req);
    const body = await bodyOf(req);
    const row = linkFor(req.params.id ?? "", textOf(body, "secret", { max: 128 }));
    if (row.status !== "pending") throw EXPIRED();
    if (textOf(body, "identity_pubkey", { max: 64 }) !== row.identity_pubkey)
      throw new HttpError(
        400,
        "İki cihazda da uygulamayı güncelle ve yeni karekod oluştur.",
        "link_key_mismatch",
      );
    const user = findUser(db, caller.userId);
    if (!user) throw NOT_FOUND();
    await requireFreshProof(ctx, req, caller, user);
    db.transaction(() => {
      const deviceId = createDevice(db, user.id, {
        name: row.device_name,
        platform: row.platform,
        identity_pubkey: row.identity_pubkey,
      });
      const approved = db
        .prepare(
          `UPDATE link_codes SET status = 'approved', user_id = ?, device_id = ?, expires_at = ?
           WHERE id = ? AND status = 'pending'`,
        )
        .run(user.id, deviceId, nowSeconds(ctx) + COLLECT_SECONDS, row.id);
      if (approved.changes !== 1) throw EXPIRED();
    })();
    return { body: { ok: true } };
  });
}
