import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { bundleKeyColumns, readUploadedBundle } from "../keys";
import { bodyOf } from "../requestBody";

/**
 * Test control: a service that lies about a user's keys. The user's most recently published device is
 * served with another bundle (identity, signing key, prekeys) that never enters the transparency log, so
 * clients can be shown to refuse a planted key.
 */
export function registerKeyPlanting({ db, router }: ServiceContext): void {
  router.add("POST", "/v1/test/keys/plant", async (req) => {
    const body = await bodyOf(req);
    if (typeof body.user_id !== "string") throw new HttpError(400, "user_id gerekli", "bad_request");
    const bundle = readUploadedBundle(body.bundle);
    const target = db
      .prepare(
        `SELECT k.device_id FROM device_keys k JOIN devices d ON d.id = k.device_id
         WHERE k.user_id = ? AND d.revoked_at IS NULL ORDER BY k.updated_at DESC LIMIT 1`,
      )
      .get(body.user_id) as { device_id: string } | undefined;
    if (!target) throw new HttpError(404, "Anahtar bulunamadı", "keys_not_found");
    db.transaction(() => {
      db.prepare(
        `UPDATE device_keys SET identity_pubkey = @identity, signing_pubkey = @signing,
           signed_prekey_id = @spk_id, signed_prekey = @spk, signed_prekey_sig = @spk_sig,
           pq_prekey_id = @pq_id, pq_prekey = @pq, pq_prekey_sig = @pq_sig, caps = @caps
         WHERE device_id = @device_id`,
      ).run({
        device_id: target.device_id,
        ...bundleKeyColumns(bundle),
      });
      db.prepare("UPDATE devices SET identity_pubkey = ? WHERE id = ?").run(
        bundle.identity_pubkey,
        target.device_id,
      );
      db.prepare("DELETE FROM one_time_prekeys WHERE device_id = ?").run(target.device_id);
      const insert = db.prepare(
        "INSERT INTO one_time_prekeys (device_id, key_id, public_key, handed_out) VALUES (?, ?, ?, 0)",
      );
      for (const key of bundle.one_time_prekeys) insert.run(target.device_id, key.key_id, key.public_key);
    })();
    return { body: { device_id: target.device_id } };
  });
}
