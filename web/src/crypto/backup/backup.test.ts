import { chacha20poly1305 } from "@noble/ciphers/chacha.js";
import { describe, expect, it } from "vitest";
import { fromCanonicalBase64, toBase64 } from "../../bytes";
import { type BackupPayload, backupPasswordProblem, encryptBackup, WRITTEN_ITERATIONS } from "./backupFile";
import { type BackupStore, collectBackup } from "./backupPayload";
import { restoreBackup } from "./restoreBackup";

// Files written for these tests use the fewest rounds a file may ask for; one case checks the default.
const FAST = 10_000;
const PASSWORD = "correct horse";

/** A device's stores: the encrypted map and plain storage, with every write recorded. */
function deviceStore(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  const writes: string[] = [];
  const store: BackupStore = {
    snapshot: () => Object.fromEntries(map),
    replaceAll(given) {
      writes.push("replaceAll");
      for (const key of [...map.keys()]) if (key.startsWith("brontavel.")) map.delete(key);
      for (const [key, value] of Object.entries(given)) map.set(key, value);
    },
    set(key, text) {
      writes.push(key);
      map.set(key, text);
    },
    now: () => new Date("2026-01-02T03:04:05.000Z"),
  };
  return { store, map, writes };
}

const state = (extra: object = {}) =>
  JSON.stringify({ rootKey: "r", sendChain: "s", established: true, nSend: 3, ...extra });

const OLD_DEVICE = {
  "brontavel.identity": '{"publicKey":"I","privateKey":"i"}',
  "brontavel.signing": '{"publicKey":"S"}',
  "brontavel.prekeys": '{"signed":{}}',
  "brontavel.ratchet.dev:peer": state(),
  "brontavel.ratchet.dev:peer.init": '{"spk_id":1}',
  "zelk.history.v1.u|c": '{"v":1}',
  "zelk.safety.c1": '{"fp":"1","verified":true}',
  "zelk.lock.pin": "p2$200000$ab",
  "zelk.lock.salt": "00",
  "zelk.theme": "dark",
};

async function fileOf(payload: object, password = PASSWORD, iterations = FAST) {
  return encryptBackup(payload as BackupPayload, password, iterations);
}

/** Rewrites the JSON of a backup file. */
function edited(text: string, change: (file: Record<string, unknown>) => void): string {
  const file = JSON.parse(text.slice(5));
  change(file);
  return `WBv1.${JSON.stringify(file)}`;
}

/** A file whose ciphertext is `plaintext` under the password, as a writer other than this one made it. */
async function fileWithPlaintext(plaintext: string): Promise<string> {
  const text = await fileOf({});
  const file = JSON.parse(text.slice(5));
  const material = await crypto.subtle.importKey("raw", new TextEncoder().encode(PASSWORD), "PBKDF2", false, [
    "deriveBits",
  ]);
  const key = new Uint8Array(
    await crypto.subtle.deriveBits(
      {
        name: "PBKDF2",
        hash: "SHA-256",
        salt: fromCanonicalBase64(file.salt) as BufferSource,
        iterations: FAST,
      },
      material,
      256,
    ),
  );
  file.ct = toBase64(
    chacha20poly1305(key, fromCanonicalBase64(file.nonce)).encrypt(new TextEncoder().encode(plaintext)),
  );
  return `WBv1.${JSON.stringify(file)}`;
}

describe("backup files", () => {
  it("carries the key material, safety records and lock record, and restores them on another device", async () => {
    const old = deviceStore(OLD_DEVICE);
    const payload = collectBackup(old.store, "u1", "ayse");
    expect(Object.keys(payload)).toEqual([
      "v",
      "kind",
      "created_at",
      "user_id",
      "username",
      "vault",
      "extra",
    ]);
    expect(Object.keys(payload.vault).sort()).toEqual([
      "brontavel.identity",
      "brontavel.prekeys",
      "brontavel.ratchet.dev:peer",
      "brontavel.ratchet.dev:peer.init",
      "brontavel.signing",
    ]);
    expect(Object.keys(payload.extra ?? {}).sort()).toEqual([
      "zelk.lock.pin",
      "zelk.lock.salt",
      "zelk.safety.c1",
    ]);
    const text = await fileOf(payload);
    expect(text.startsWith('WBv1.{"v":1,"alg":"pbkdf2-sha256-chacha20poly1305","iter":10000,"salt":')).toBe(
      true,
    );
    expect(text).not.toContain("brontavel");

    const fresh = deviceStore({
      "brontavel.identity": '{"publicKey":"NEW"}',
      "brontavel.ratchet.dev:x": state(),
    });
    await restoreBackup(fresh.store, `  ${text}\n`, `  ${PASSWORD} `, "u1");
    expect(fresh.map.get("brontavel.identity")).toBe(OLD_DEVICE["brontavel.identity"]);
    expect(fresh.map.has("brontavel.ratchet.dev:x")).toBe(false);
    expect(fresh.map.get("zelk.lock.pin")).toBe("p2$200000$ab");
    expect(fresh.map.get("zelk.safety.c1")).toBe(OLD_DEVICE["zelk.safety.c1"]);
    expect(fresh.map.has("zelk.theme")).toBe(false);
    // The restored session is kept for what still arrives on it, marked never to send again.
    expect(JSON.parse(fresh.map.get("brontavel.ratchet.dev:peer") as string)).toMatchObject({
      sendChain: "s",
      restored: true,
    });
    expect(fresh.map.get("brontavel.ratchet.dev:peer.init")).toBe('{"spk_id":1}');
  });

  it.each([
    ["8 blanks and 3 letters", "        abc", true],
    ["7 characters", "abcdefg", true],
    ["8 characters inside blanks", "  abcdefgh  ", false],
    ["8 characters", "abcdefgh", false],
  ])("a password of %s is refused: %s", async (_case, password, refused) => {
    expect(backupPasswordProblem(password) === "short").toBe(refused);
    const made = encryptBackup(collectBackup(deviceStore().store, "u", "n"), password, FAST);
    if (refused) await expect(made).rejects.toMatchObject({ textKey: "backup.errShort" });
    else await expect(made).resolves.toMatch(/^WBv1\./);
  });

  it.each([
    ["9,999", 9_999, "backup.errKdf"],
    ["2,000,001", 2_000_001, "backup.errKdf"],
    ["a fraction", 10_000.5, "backup.errKdf"],
    ["a text", "600000", "backup.errKdf"],
    ["10,000", 10_000, undefined],
  ])("a file asking for %s rounds", async (_case, iter, error) => {
    const text = edited(await fileOf(collectBackup(deviceStore().store, "u", "n")), (file) => {
      file.iter = iter;
    });
    const opened = restoreBackup(deviceStore().store, text, PASSWORD, "u");
    if (error) await expect(opened).rejects.toMatchObject({ textKey: error });
    else await expect(opened).resolves.toMatchObject({ user_id: "u" });
  });

  let writtenAtDefault: Promise<string> | undefined;
  it.each([
    ["missing", undefined],
    ["zero", 0],
  ])(
    "a file whose round count is %s opens with 600,000 rounds",
    async (_case, iter) => {
      writtenAtDefault ??= fileOf(collectBackup(deviceStore().store, "u", "n"), PASSWORD, WRITTEN_ITERATIONS);
      const written = await writtenAtDefault;
      const text = edited(written, (file) => {
        if (iter === undefined) delete file.iter;
        else file.iter = iter;
      });
      await expect(restoreBackup(deviceStore().store, text, PASSWORD, "u")).resolves.toMatchObject({ v: 1 });
    },
    30_000,
  );
});

describe("a backup that cannot be restored restores nothing", () => {
  const flip = (b64: string) => {
    const bytes = fromCanonicalBase64(b64);
    bytes[0] = (bytes[0] as number) ^ 1;
    return toBase64(bytes);
  };

  it.each<[string, (good: string) => Promise<string> | string, string, string?]>([
    ["a wrong password", (good) => good, "backup.errPassword", "wrong password!"],
    [
      "a changed ciphertext",
      (good) =>
        edited(good, (f) => {
          f.ct = flip(f.ct as string);
        }),
      "backup.errPassword",
    ],
    [
      "a changed salt",
      (good) =>
        edited(good, (f) => {
          f.salt = flip(f.salt as string);
        }),
      "backup.errPassword",
    ],
    [
      "a short nonce",
      (good) =>
        edited(good, (f) => {
          f.nonce = "AAAA";
        }),
      "backup.errPassword",
    ],
    ["a missing prefix", (good) => good.slice(5), "backup.errNotBackup"],
    ["broken JSON", (good) => good.slice(0, -3), "backup.errDamaged"],
    [
      "version 2",
      (good) =>
        edited(good, (f) => {
          f.v = 2;
        }),
      "backup.errVersion",
    ],
    ["no nonce", (good) => edited(good, (f) => void delete f.nonce), "backup.errVersion"],
    [
      "another kind inside",
      () => fileWithPlaintext('{"v":1,"kind":"other","vault":{}}'),
      "backup.errContent",
    ],
    ["no vault inside", () => fileWithPlaintext('{"v":1,"kind":"zelk-backup"}'), "backup.errContent"],
    ["no JSON inside", () => fileWithPlaintext("not json"), "backup.errContent"],
    ["another account's backup", (good) => good, "backup.errOtherAccount"],
  ])("%s", async (name, make, textKey, password = PASSWORD) => {
    const good = await fileOf(collectBackup(deviceStore(OLD_DEVICE).store, "u1", "ayse"));
    const device = deviceStore({ "brontavel.identity": '{"publicKey":"MINE"}' });
    const userId = name === "another account's backup" ? "u2" : "u1";
    await expect(restoreBackup(device.store, await make(good), password, userId)).rejects.toMatchObject({
      textKey,
    });
    expect(device.writes).toEqual([]);
    expect(device.map.get("brontavel.identity")).toBe('{"publicKey":"MINE"}');
  });
});
