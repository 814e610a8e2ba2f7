import type { ServiceContext } from "./context";
import type { Db } from "./db";
import { HttpError } from "./http";
import { requireCaller } from "./tokens";

const AUDIENCES = ["everybody", "contacts", "nobody"] as const;
const DISAPPEAR_SECONDS = [0, 3600, 86400, 604800, 2419200] as const;

type Audience = (typeof AUDIENCES)[number];

interface PrivacySettings {
  last_seen: Audience;
  profile_photo: Audience;
  group_invites: Audience;
  calls: Audience;
  default_disappear_sec: number;
  default_secret_chats: boolean;
  read_receipts: boolean;
  typing: boolean;
  find_by_phone: boolean;
  find_by_username: boolean;
}

const DEFAULTS: PrivacySettings = {
  last_seen: "everybody",
  profile_photo: "everybody",
  group_invites: "everybody",
  calls: "everybody",
  default_disappear_sec: 0,
  default_secret_chats: true,
  read_receipts: true,
  typing: true,
  find_by_phone: true,
  find_by_username: true,
};

type Member = keyof PrivacySettings;

const isAudience = (value: unknown) => AUDIENCES.includes(value as Audience);
const isBoolean = (value: unknown) => typeof value === "boolean";

/** What each member accepts; a change to a member not listed here is ignored. */
const VALID: Record<Member, (value: unknown) => boolean> = {
  last_seen: isAudience,
  profile_photo: isAudience,
  group_invites: isAudience,
  calls: isAudience,
  default_disappear_sec: (value) => DISAPPEAR_SECONDS.includes(value as 0),
  default_secret_chats: isBoolean,
  read_receipts: isBoolean,
  typing: isBoolean,
  find_by_phone: isBoolean,
  find_by_username: isBoolean,
};

const INVALID = () => new HttpError(400, "Geçersiz gizlilik ayarı", "bad_request");

function readSettings(db: Db, userId: string): PrivacySettings {
  const row = db.prepare("SELECT settings FROM privacy_settings WHERE user_id = ?").get(userId) as
    | { settings: string }
    | undefined;
  const stored = row ? (JSON.parse(row.settings) as Partial<PrivacySettings>) : {};
  return { ...DEFAULTS, ...stored };
}

function changesOf(body: unknown): Partial<PrivacySettings> {
  if (body === undefined) return {};
  if (!body || typeof body !== "object" || Array.isArray(body)) throw INVALID();
  const changes: Record<string, unknown> = {};
  for (const member of Object.keys(VALID) as Member[]) {
    if (!Object.hasOwn(body, member)) continue;
    const value = (body as Record<string, unknown>)[member];
    if (!VALID[member](value)) throw INVALID();
    changes[member] = value;
  }
  return changes as Partial<PrivacySettings>;
}

/** The account's privacy choices, among them whether new one-to-one chats start secret. */
export function registerPrivacy(ctx: ServiceContext): void {
  const { db, router } = ctx;
  router.add("GET", "/v1/me/privacy", (req) => {
    const caller = requireCaller(ctx, req);
    return { body: { privacy: readSettings(db, caller.userId) } };
  });

  router.add("PATCH", "/v1/me/privacy", async (req) => {
    const caller = requireCaller(ctx, req);
    const changes = changesOf(await req.json());
    const settings = db.transaction(() => {
      const next = { ...readSettings(db, caller.userId), ...changes };
      db.prepare(
        `INSERT INTO privacy_settings (user_id, settings) VALUES (?, ?)
         ON CONFLICT (user_id) DO UPDATE SET settings = excluded.settings`,
      ).run(caller.userId, JSON.stringify(next));
      return next;
    })();
    return { body: { privacy: settings } };
  });
}
