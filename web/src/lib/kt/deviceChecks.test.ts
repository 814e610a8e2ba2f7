import { describe, expect, it, vi } from "vitest";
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
  it("lets a session be set up for a logged device, and when the log is unreachable", async () => {
    const log = new FakeKtLog();
    log.append({ user_id: "bob", device_id: "b1", identity: "Qk9C", signing: "U0lH" });
    const { env, storage, showBanner } = environment(log);
    expect(await verifyDeviceBinding(session, "bob", bobRecord, env)).toBe(true);

    const offline = environment(Object.assign(new FakeKtLog(), { unreachable: true }));
    expect(await verifyDeviceBinding(session, "bob", bobRecord, offline.env)).toBe(true);
    expect(offline.storage.items.size).toBe(0);
    expect(storage.items.has(logStateKey("alice"))).toBe(true);
    expect(showBanner).not.toHaveBeenCalled();
  });

  it("refuses a device whose keys contradict the log, with the banner for 8 seconds", async () => {
    const log = new FakeKtLog();
    log.append({ user_id: "bob", device_id: "b1", identity: "c3dhcHBlZA==", signing: "U0lH" });
    const { env, showBanner } = environment(log);
    expect(await verifyDeviceBinding(session, "bob", bobRecord, env)).toBe(false);
    expect(showBanner).toHaveBeenCalledWith(BINDING_FAILED_TEXT, 8_000);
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
