import { checkBinding } from "./checkBinding";
import { type KtEnvironment, type KtSession, ktEnvironment } from "./ktEnvironment";

/** A device key record of the device list (only the members the check reads). */
export interface DeviceKeyRecord {
  device_id: string;
  identity_pubkey: string;
  signing_pubkey?: string | null;
}

export const BINDING_FAILED_TEXT =
  "Anahtar şeffaflık doğrulaması başarısız: bir cihazın anahtarı günlükle çelişiyor, oturum kurulmadı.";
export const FOREIGN_OWN_KEY_TEXT =
  "Uyarı: bu cihaz için günlükte senin olmayan bir anahtar var. Hesabını ve cihazlarını kontrol et.";
const BINDING_BANNER_MS = 8_000;
const OWN_KEY_BANNER_MS = 15_000;

/**
 * Whether a per-device session may be set up with this device: its keys must be in the log. An unreachable
 * log does not block messaging; any other failure shows the banner and answers false.
 */
export async function verifyDeviceBinding(
  session: KtSession,
  userId: string,
  record: DeviceKeyRecord,
  env: KtEnvironment = ktEnvironment(),
): Promise<boolean> {
  const viewer = session.user?.id;
  if (!viewer) return false;
  let log: ReturnType<KtEnvironment["logAccess"]>;
  let storage: ReturnType<KtEnvironment["storage"]>;
  try {
    log = env.logAccess(session);
    storage = env.storage();
  } catch {
    return true;
  }
  const result = await checkBinding(
    viewer,
    log,
    userId,
    record.device_id,
    record.identity_pubkey,
    record.signing_pubkey ?? undefined,
    undefined,
    storage,
  );
  if (result.ok || result.reason === "unavailable") return true;
  env.showBanner(BINDING_FAILED_TEXT, BINDING_BANNER_MS);
  return false;
}

/** After publishing keys: warn when the log's newest entry for this device names another identity key. */
export async function checkOwnDeviceLog(
  session: KtSession,
  env: KtEnvironment = ktEnvironment(),
): Promise<void> {
  try {
    const reply = (await env.logAccess(session).mine()) as { entries?: unknown } | null;
    const entries = Array.isArray(reply?.entries) ? reply.entries : [];
    const mine = entries.filter(
      (entry): entry is { device_id: string; identity?: unknown } =>
        typeof entry === "object" && entry !== null && entry.device_id === session.device_id,
    );
    const latest = mine.at(-1);
    if (!latest) return;
    const ownKey = await env.ownIdentityKey();
    if (ownKey && latest.identity !== ownKey) env.showBanner(FOREIGN_OWN_KEY_TEXT, OWN_KEY_BANNER_MS);
  } catch {
    // The own-device check is advisory; the next upkeep round runs it again.
  }
}
