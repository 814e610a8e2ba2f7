import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../api/errors";
import {
  BINDING_FAILED_TEXT,
  checkOwnDeviceLog,
  FOREIGN_OWN_KEY_TEXT,
  verifyDeviceBinding,
} from "./deviceChecks";
import type { KtEnvironment } from "./ktEnvironment";
import { logStateKey } from "./logState";
import { FakeKtLog, memoryStorage } from "./testing/fakeKtLog";

const session = { access_token: "t", user: { id: "alice" }, device_id: "a1" };
const bobRecord = { device_id: "b1", identity_pubkey: "Qk9C", signing_pubkey: "U0lH" };
const logBob = (log: FakeKtLog, identity: string, device = "b1") =>
  log.append({ user_id: "bob", device_id: device, identity, signing: "U0lH" });
const serviceDown = new ApiError("Sunucu hatası", 503, "server_error");

function environment(log: FakeKtLog, ownKey?: string) {
  const storage = memoryStorage();
  const showBanner = vi.fn();
  const env: KtEnvironment = {
    logAccess: () => log.access(),
    storage: () => storage,
    showBanner,
    ownIdentityKey: async () => ownKey,
  };
  return { env, storage, showBanner };
}

describe("verifyDeviceBinding", () => {
  it.each([
    ["the device is in the log with these keys", true, (log: FakeKtLog) => logBob(log, "Qk9C")],
    ["no reply comes from the log", true, (log: FakeKtLog) => (log.unreachable = true)],
    ["the log fails on the service's side", true, (log: FakeKtLog) => (log.unreachable = serviceDown)],
    ["the log lists other keys for the device", false, (log: FakeKtLog) => logBob(log, "c3dhcHBlZA==")],
    ["the log has no entry for the device", false, (log: FakeKtLog) => logBob(log, "Qk9C", "b2")],
  ])("when %s, a session may be set up: %s", async (_, allowed, arrange) => {
    const log = new FakeKtLog();
    log.append({ user_id: "carol", device_id: "c1" });
    arrange(log);
    const { env, storage, showBanner } = environment(log);
    expect(await verifyDeviceBinding(session, "bob", bobRecord, env)).toBe(allowed);
    if (allowed) expect(showBanner).not.toHaveBeenCalled();
    else expect(showBanner).toHaveBeenCalledWith(BINDING_FAILED_TEXT, 8_000);
    // Only a proven binding moves the stored head.
    expect(storage.items.has(logStateKey("alice"))).toBe(allowed && !log.unreachable);
  });
});

describe("checkOwnDeviceLog", () => {
  const own = "T1dO";

  it.each([
    ["the newest entry of this device names another key", [own, "Rk9SRUlHTg=="], true],
    ["a foreign key was replaced by this device's own", ["Rk9SRUlHTg==", own], false],
    ["the log has nothing for this device", [], false],
  ])("warns only when %s", async (_, identities, warns) => {
    const log = new FakeKtLog();
    log.append({ user_id: "alice", device_id: "other", identity: "T1RIRVI=" });
    for (const identity of identities) log.append({ user_id: "alice", device_id: "a1", identity });
    const { env, showBanner } = environment(log, own);
    await checkOwnDeviceLog(session, env);
    if (warns) expect(showBanner).toHaveBeenCalledWith(FOREIGN_OWN_KEY_TEXT, 15_000);
    else expect(showBanner).not.toHaveBeenCalled();
  });

  it("stays silent when the log cannot be reached", async () => {
    const { env, showBanner } = environment(Object.assign(new FakeKtLog(), { unreachable: true }), own);
    await expect(checkOwnDeviceLog(session, env)).resolves.toBeUndefined();
    expect(showBanner).not.toHaveBeenCalled();
  });
});
