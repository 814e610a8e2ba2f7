import { ed25519 } from "@noble/curves/ed25519.js";
import type { ServiceContext } from "./context";
import type { Db } from "./db";
import { HttpError, type Request } from "./http";
import { ktAppendDeviceKey } from "./kt";
import { rateCounter, rateLimited } from "./rateLimit";
import { nowIso, requireCaller } from "./tokens";

const PQ_LABEL = Buffer.from("zelk-pq-prekey-v1", "ascii");
const PQ_PUBLIC_BYTES = 1184;
const MAX_ONE_TIME_PER_UPLOAD = 300;
/** Devices keep their newest 300 one-time keys; older ones are no longer handed out. */
const ONE_TIME_KEPT = 300;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

const INVALID_BUNDLE = () => new HttpError(400, "Geçersiz anahtar paketi", "invalid_bundle");
const BAD_SIGNATURE = () => new HttpError(400, "Anahtar imzası doğrulanamadı", "bad_signature");
const KEYS_NOT_FOUND = () => new HttpError(404, "Anahtar bulunamadı", "keys_not_found");

interface SignedKey {
  key_id: number;
  public_key: string;
  signature: string;
}

interface UploadedBundle {
  identity_pubkey: string;
  signing_pubkey: string;
  signed_prekey: SignedKey;
  pq_prekey: SignedKey | undefined;
  one_time_prekeys: { key_id: number; public_key: string }[];
  caps: string[];
}

interface DeviceKeyRow {
  device_id: string;
  identity_pubkey: string;
  signing_pubkey: string;
  signed_prekey_id: number;
  signed_prekey: string;
  signed_prekey_sig: string;
  pq_prekey_id: number | null;
  pq_prekey: string | null;
  pq_prekey_sig: string | null;
  caps: string;
}

/** Decoded bytes of a padded standard base64 text of the given length, else undefined. */
function bytesOf(text: unknown, length?: number): Buffer | undefined {
  if (typeof text !== "string" || !BASE64.test(text)) return undefined;
  const bytes = Buffer.from(text, "base64");
  return length === undefined || bytes.length === length ? bytes : undefined;
}

const isKeyId = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

function readSignedKey(value: unknown, keyBytes: number): SignedKey {
  const key = value as Partial<SignedKey> | null;
  if (!key || typeof key !== "object" || !isKeyId(key.key_id)) throw INVALID_BUNDLE();
  if (!bytesOf(key.public_key, keyBytes) || !bytesOf(key.signature, 64)) throw INVALID_BUNDLE();
  return { key_id: key.key_id, public_key: key.public_key as string, signature: key.signature as string };
}

function verifies(signature: string, message: Buffer, signingKey: Buffer): boolean {
  try {
    return ed25519.verify(Buffer.from(signature, "base64"), message, signingKey);
  } catch {
    return false;
  }
}

/** Validates an uploaded bundle at the edge; a bundle whose signatures fail is refused whole. */
export function readUploadedBundle(body: unknown): UploadedBundle {
  const raw = body as Record<string, unknown> | null;
  if (!raw || typeof raw !== "object") throw INVALID_BUNDLE();
  const identity = bytesOf(raw.identity_pubkey, 32);
  const signing = bytesOf(raw.signing_pubkey, 32);
  if (!identity || !signing) throw INVALID_BUNDLE();
  const signedPrekey = readSignedKey(raw.signed_prekey, 32);
  const pqPrekey =
    raw.pq_prekey === undefined || raw.pq_prekey === null
      ? undefined
      : readSignedKey(raw.pq_prekey, PQ_PUBLIC_BYTES);
  const oneTime = raw.one_time_prekeys ?? [];
  if (!Array.isArray(oneTime) || oneTime.length > MAX_ONE_TIME_PER_UPLOAD) throw INVALID_BUNDLE();
  const oneTimePrekeys = oneTime.map((item: unknown) => {
    const key = item as { key_id?: unknown; public_key?: unknown } | null;
    if (!key || !isKeyId(key.key_id) || !bytesOf(key.public_key, 32)) throw INVALID_BUNDLE();
    return { key_id: key.key_id, public_key: key.public_key as string };
  });
  const caps = Array.isArray(raw.caps)
    ? raw.caps.filter((cap): cap is string => typeof cap === "string")
    : [];

  if (!verifies(signedPrekey.signature, Buffer.from(signedPrekey.public_key, "base64"), signing))
    throw BAD_SIGNATURE();
  if (
    pqPrekey &&
    !verifies(
      pqPrekey.signature,
      Buffer.concat([PQ_LABEL, Buffer.from(pqPrekey.public_key, "base64")]),
      signing,
    )
  )
    throw BAD_SIGNATURE();
  return {
    identity_pubkey: raw.identity_pubkey as string,
    signing_pubkey: raw.signing_pubkey as string,
    signed_prekey: signedPrekey,
    pq_prekey: pqPrekey,
    one_time_prekeys: oneTimePrekeys,
    caps,
  };
}

function remainingOneTime(db: Db, deviceId: string): number {
  return (
    db
      .prepare("SELECT COUNT(*) AS n FROM one_time_prekeys WHERE device_id = ? AND handed_out = 0")
      .get(deviceId) as { n: number }
  ).n;
}

/** A new identity starts a new key space: its one-time keys, handed out or not, are forgotten. */
function forgetKeysOfOtherIdentity(db: Db, deviceId: string, identity: string): void {
  const current = db.prepare("SELECT identity_pubkey FROM device_keys WHERE device_id = ?").get(deviceId) as
    | { identity_pubkey: string }
    | undefined;
  if (current && current.identity_pubkey !== identity) {
    db.prepare("DELETE FROM one_time_prekeys WHERE device_id = ?").run(deviceId);
    db.prepare("DELETE FROM device_keys WHERE device_id = ?").run(deviceId);
  }
}

/** The bundle's keys as the named parameters of a `device_keys` statement. */
export function bundleKeyColumns(bundle: UploadedBundle) {
  return {
    identity: bundle.identity_pubkey,
    signing: bundle.signing_pubkey,
    spk_id: bundle.signed_prekey.key_id,
    spk: bundle.signed_prekey.public_key,
    spk_sig: bundle.signed_prekey.signature,
    pq_id: bundle.pq_prekey?.key_id ?? null,
    pq: bundle.pq_prekey?.public_key ?? null,
    pq_sig: bundle.pq_prekey?.signature ?? null,
    caps: JSON.stringify(bundle.caps),
  };
}

export function storeBundle(db: Db, userId: string, deviceId: string, bundle: UploadedBundle): number {
  return db.transaction(() => {
    forgetKeysOfOtherIdentity(db, deviceId, bundle.identity_pubkey);
    db.prepare("UPDATE devices SET identity_pubkey = ? WHERE id = ?").run(bundle.identity_pubkey, deviceId);
    db.prepare(
      `INSERT INTO device_keys (device_id, user_id, identity_pubkey, signing_pubkey, signed_prekey_id, signed_prekey,
         signed_prekey_sig, pq_prekey_id, pq_prekey, pq_prekey_sig, caps, updated_at)
       VALUES (@device_id, @user_id, @identity, @signing, @spk_id, @spk, @spk_sig, @pq_id, @pq, @pq_sig, @caps, @now)
       ON CONFLICT (device_id) DO UPDATE SET identity_pubkey = excluded.identity_pubkey,
         signing_pubkey = excluded.signing_pubkey, signed_prekey_id = excluded.signed_prekey_id,
         signed_prekey = excluded.signed_prekey, signed_prekey_sig = excluded.signed_prekey_sig,
         pq_prekey_id = excluded.pq_prekey_id, pq_prekey = excluded.pq_prekey, pq_prekey_sig = excluded.pq_prekey_sig,
         caps = excluded.caps, updated_at = excluded.updated_at`,
    ).run({
      device_id: deviceId,
      user_id: userId,
      ...bundleKeyColumns(bundle),
      now: nowIso(),
    });
    // An id already known (handed out or not) keeps its row: a re-listed key is never handed out twice.
    const insert = db.prepare(
      "INSERT OR IGNORE INTO one_time_prekeys (device_id, key_id, public_key, handed_out) VALUES (?, ?, ?, 0)",
    );
    for (const key of bundle.one_time_prekeys) insert.run(deviceId, key.key_id, key.public_key);
    db.prepare(
      `DELETE FROM one_time_prekeys WHERE device_id = ? AND handed_out = 0 AND key_id NOT IN
         (SELECT key_id FROM one_time_prekeys WHERE device_id = ? ORDER BY key_id DESC LIMIT ?)`,
    ).run(deviceId, deviceId, ONE_TIME_KEPT);
    ktAppendDeviceKey(db, {
      userId,
      deviceId,
      identity: bundle.identity_pubkey,
      signing: bundle.signing_pubkey,
    });
    return remainingOneTime(db, deviceId);
  })();
}

/**
 * Hands out the device's newest unused one-time key and marks it used in the same transaction, so
 * concurrent fetches never receive the same key.
 */
export function takeOneTimePrekey(
  db: Db,
  deviceId: string,
): { key_id: number; public_key: string } | undefined {
  return db.transaction(() => {
    const key = db
      .prepare(
        "SELECT key_id, public_key FROM one_time_prekeys WHERE device_id = ? AND handed_out = 0 ORDER BY key_id DESC LIMIT 1",
      )
      .get(deviceId) as { key_id: number; public_key: string } | undefined;
    if (!key) return undefined;
    const marked = db
      .prepare(
        "UPDATE one_time_prekeys SET handed_out = 1 WHERE device_id = ? AND key_id = ? AND handed_out = 0",
      )
      .run(deviceId, key.key_id);
    return marked.changes === 1 ? key : undefined;
  })();
}

function publishedBundle(db: Db, row: DeviceKeyRow, withOneTime: boolean) {
  const oneTime = withOneTime ? takeOneTimePrekey(db, row.device_id) : undefined;
  let caps: unknown = [];
  try {
    caps = JSON.parse(row.caps);
  } catch {
    caps = [];
  }
  return {
    identity_pubkey: row.identity_pubkey,
    signing_pubkey: row.signing_pubkey,
    signed_prekey: {
      key_id: row.signed_prekey_id,
      public_key: row.signed_prekey,
      signature: row.signed_prekey_sig,
    },
    ...(oneTime ? { one_time_prekey: oneTime } : {}),
    ...(row.pq_prekey !== null
      ? { pq_prekey: { key_id: row.pq_prekey_id, public_key: row.pq_prekey, signature: row.pq_prekey_sig } }
      : {}),
    caps,
  };
}

/** The published keys of a user's active devices, most recently published first. */
function deviceKeyRows(db: Db, userId: string): DeviceKeyRow[] {
  return db
    .prepare(
      `SELECT k.* FROM device_keys k JOIN devices d ON d.id = k.device_id
       WHERE k.user_id = ? AND d.revoked_at IS NULL AND d.identity_pubkey = k.identity_pubkey
       ORDER BY k.updated_at DESC`,
    )
    .all(userId) as DeviceKeyRow[];
}

async function identityKeyOf(req: Request): Promise<string> {
  const body = (await req.json()) as { identity_pubkey?: unknown } | undefined;
  if (!bytesOf(body?.identity_pubkey, 32))
    throw new HttpError(400, "Geçersiz kimlik anahtarı", "invalid_key");
  return body?.identity_pubkey as string;
}

/**
 * Fetching bundles is limited so that no one drains another device's one-time keys: a requester gets a few
 * bundles per window (more is refused), and a target device hands out a few one-time keys per requester and
 * per window in all; past those a bundle goes without one (sessions still start from the signed prekeys),
 * so one abuser cannot keep others from reaching the device either.
 */
function bundleLimits() {
  const window = 10 * 60_000;
  const bundlesPerRequester = rateCounter(300, window);
  const oneTimePerPair = rateCounter(3, window);
  const oneTimePerDevice = rateCounter(20, window);
  return {
    /** Counts one device bundle for the requester and answers whether it may carry a one-time key. */
    countBundle(requesterId: string, deviceId: string): boolean {
      const wait = bundlesPerRequester.count(requesterId);
      if (wait > 0) throw rateLimited(wait);
      return (
        oneTimePerPair.count(`${requesterId}\n${deviceId}`) === 0 && oneTimePerDevice.count(deviceId) === 0
      );
    },
  };
}

/** Device identity keys and prekey bundles: upload, status and fetching another user's bundles. */
export function registerKeys(ctx: ServiceContext): void {
  const { db, router } = ctx;
  const limits = bundleLimits();
  // Every bundle of a reply is counted before any one-time key is taken, so a refused reply spends none.
  const bundlesFor = (requesterId: string, rows: DeviceKeyRow[]) =>
    rows
      .map((row) => ({ row, withOneTime: limits.countBundle(requesterId, row.device_id) }))
      .map(({ row, withOneTime }) => ({
        device_id: row.device_id,
        ...publishedBundle(db, row, withOneTime),
      }));

  router.add("PUT", "/v1/me/keys", async (req) => {
    const caller = requireCaller(ctx, req);
    const identity = await identityKeyOf(req);
    db.transaction(() => {
      forgetKeysOfOtherIdentity(db, caller.deviceId, identity);
      db.prepare("UPDATE devices SET identity_pubkey = ? WHERE id = ?").run(identity, caller.deviceId);
    })();
    return undefined;
  });

  router.add("PUT", "/v1/keys", async (req) => {
    const caller = requireCaller(ctx, req);
    const bundle = readUploadedBundle(await req.json());
    return { body: { one_time_remaining: storeBundle(db, caller.userId, caller.deviceId, bundle) } };
  });

  router.add("GET", "/v1/keys/status", (req) => {
    const caller = requireCaller(ctx, req);
    return { body: { one_time_remaining: remainingOneTime(db, caller.deviceId) } };
  });

  router.add("GET", "/v1/keys/{user}", (req) => {
    const caller = requireCaller(ctx, req);
    const [row] = deviceKeyRows(db, req.params.user ?? "");
    if (!row) throw KEYS_NOT_FOUND();
    // The device id lets the caller check the bundle's keys against the transparency log.
    return { body: { bundle: bundlesFor(caller.userId, [row])[0] } };
  });

  router.add("GET", "/v1/keys/{user}/devices", (req) => {
    const caller = requireCaller(ctx, req);
    const devices = bundlesFor(caller.userId, deviceKeyRows(db, req.params.user ?? ""));
    return { body: { devices } };
  });
}
