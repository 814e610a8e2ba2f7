import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { createLocalVault } from "../../vault/localVault";
import { MemoryStorage, memoryVaultEnvironment } from "../../vault/memoryVaultEnvironment";
import {
  type AppLockEnvironment,
  createAppLock,
  FAILS_KEY,
  HIDDEN_KEY,
  PIN_KEY,
  SALT_KEY,
  TIMEOUT_KEY,
  UNLOCKED_KEY,
  UNTIL_KEY,
} from "./appLock";
import { waitAfterFailures } from "./lockSchedule";
import { type DerivePin, hashPin, olderPinHash, pbkdf2Pin } from "./pinHash";

const SALT = "00112233445566778899aabbccddeeff";

/** A fast stand-in for PBKDF2 where only the lock's states are under test. */
const quickDerive: DerivePin = async (pin, salt, iterations) =>
  bytesToHex(sha256(new TextEncoder().encode(`${iterations}|${salt}|${pin}`)));

/**
 * A lock over an in-memory record and storages; `record` stands in for the encrypted store. The real
 * key derivation runs only where a test names it.
 */
function lockWith(record = new Map<string, string>(), derive: DerivePin = quickDerive) {
  const shared = new MemoryStorage();
  const tab = new MemoryStorage();
  const env: AppLockEnvironment = {
    record: {
      get: (key) => record.get(key),
      set: (key, text) => void record.set(key, text),
      remove: (key) => void record.delete(key),
    },
    shared: () => shared,
    tab: () => tab,
    randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
    derive,
  };
  return { lock: createAppLock(env), record, shared, tab };
}

describe("the wait schedule", () => {
  it.each([
    [1, 0],
    [5, 0],
    [6, 30_000],
    [7, 60_000],
    [8, 120_000],
    [9, 240_000],
    [10, 480_000],
    [11, 900_000],
    [40, 900_000],
  ])("wrong PIN number %i starts a wait of %i ms", (failures, wait) => {
    expect(waitAfterFailures(failures)).toBe(wait);
  });

  it("counts wrong PINs across the waits, refuses uncounted during a wait, and a right PIN clears it", async () => {
    const { lock, shared } = lockWith();
    await lock.setPin("2468");
    let now = 1_000_000;
    for (let i = 1; i <= 5; i++) expect(await lock.verifyPin("1111", now)).toBe(false);
    expect(lock.lockoutRemaining(now)).toBe(0);
    expect(await lock.verifyPin("1111", now)).toBe(false);
    expect(lock.lockoutRemaining(now)).toBe(30_000);
    expect(lock.lockoutSeconds(now + 29_001)).toBe(1);
    // During the wait even the right PIN is refused, and nothing is counted.
    expect(await lock.verifyPin("2468", now + 10_000)).toBe(false);
    expect(await lock.verifyPin("1111", now + 10_000)).toBe(false);
    expect(shared.getItem(FAILS_KEY)).toBe("6");
    now += 30_000;
    expect(await lock.verifyPin("1111", now)).toBe(false);
    expect(lock.lockoutRemaining(now)).toBe(60_000);
    now += 60_000;
    expect(await lock.verifyPin("2468", now)).toBe(true);
    expect(shared.getItem(FAILS_KEY)).toBeNull();
    expect(shared.getItem(UNTIL_KEY)).toBeNull();
  });

  it("five wrong PINs then the right one unlock without a wait", async () => {
    const { lock } = lockWith();
    await lock.setPin("2468");
    for (let i = 0; i < 5; i++) await lock.verifyPin("0000", 5);
    expect(await lock.verifyPin("2468", 5)).toBe(true);
    expect(await lock.verifyPin("0000", 5)).toBe(false);
    expect(lock.lockoutRemaining(5)).toBe(0);
  });

  it("checks a burst of entries one after another, so none slips past a wait another one started", async () => {
    const { lock, shared } = lockWith();
    await lock.setPin("2468");
    const burst = await Promise.all(
      Array.from({ length: 8 }, (_, i) => lock.verifyPin(i === 7 ? "2468" : "1111", 0)),
    );
    expect(burst).toEqual(Array(8).fill(false));
    expect(shared.getItem(FAILS_KEY)).toBe("6");
  });
});

describe("PINs and their hashes", () => {
  it.each([
    ["3 digits", "123", false],
    ["9 digits", "123456789", false],
    ["4 digits", "1234", true],
    ["8 digits", "12345678", true],
    ["digits around a letter", "12a34", true],
  ])("setPin with %s", async (_case, pin, accepted) => {
    const { lock, record } = lockWith();
    if (!accepted) {
      await expect(lock.setPin(pin)).rejects.toMatchObject({ textKey: "lock.badLength" });
      expect(record.size).toBe(0);
      return;
    }
    await lock.setPin(pin);
    expect(record.get(SALT_KEY)).toMatch(/^[0-9a-f]{32}$/);
    expect(record.get(PIN_KEY)).toMatch(/^p2\$200000\$[0-9a-f]{64}$/);
    expect(await lock.verifyPin(pin.replace(/\D/g, ""), 0)).toBe(true);
  });

  it("hashes the salt's text, not the bytes it spells, with 200,000 rounds of PBKDF2", async () => {
    const { lock, record } = lockWith(new Map(), pbkdf2Pin);
    await lock.setPin("2468");
    const salt = record.get(SALT_KEY) as string;
    const text = new TextEncoder();
    const key = await crypto.subtle.importKey("raw", text.encode("2468"), "PBKDF2", false, ["deriveBits"]);
    const bits = new Uint8Array(
      await crypto.subtle.deriveBits(
        { name: "PBKDF2", hash: "SHA-256", salt: text.encode(salt), iterations: 200_000 },
        key,
        256,
      ),
    );
    const hex = Array.from(bits, (b) => b.toString(16).padStart(2, "0")).join("");
    expect(record.get(PIN_KEY)).toBe(`p2$200000$${hex}`);
  });

  it.each([
    [99_999, false],
    [100_000, true],
    [2_000_000, true],
    [2_000_001, false],
  ])("a stored hash with %i iterations verifies: %s", async (iterations, verifies) => {
    const { lock } = lockWith(
      new Map([
        [SALT_KEY, SALT],
        [PIN_KEY, await hashPin("2468", SALT, iterations, quickDerive)],
      ]),
    );
    expect(await lock.verifyPin("2468", 0)).toBe(verifies);
  });

  it("refuses a hash whose count is not a whole number", async () => {
    const stored = (await hashPin("2468", SALT, 100_000, quickDerive)).replace("p2$100000$", "p2$1e5$");
    const { lock } = lockWith(
      new Map([
        [SALT_KEY, SALT],
        [PIN_KEY, stored],
      ]),
    );
    expect(await lock.verifyPin("2468", 0)).toBe(false);
  });

  it("takes an older hash once and stores the current form in its place", async () => {
    const { lock, record } = lockWith(
      new Map([
        [SALT_KEY, SALT],
        [PIN_KEY, olderPinHash("2468", SALT)],
      ]),
    );
    expect(await lock.verifyPin("1357", 0)).toBe(false);
    expect(record.get(PIN_KEY)).toBe(olderPinHash("2468", SALT));
    expect(await lock.verifyPin("2468", 0)).toBe(true);
    expect(record.get(PIN_KEY)).toBe(await hashPin("2468", SALT, 200_000, quickDerive));
    expect(await lock.verifyPin("2468", 0)).toBe(true);
  });

  it("clearPin removes the PIN, the locked chats and the waits but keeps the settings", async () => {
    const { lock, record, shared, tab } = lockWith();
    await lock.setPin("2468");
    lock.setLockTimeout(0);
    lock.setHideLockedChats(false);
    lock.setChatLocked("c1", true);
    for (let i = 0; i < 6; i++) await lock.verifyPin("0000", 0);
    await lock.clearPin();
    expect(lock.hasPin()).toBe(false);
    expect(lock.isChatLocked("c1")).toBe(false);
    expect(shared.getItem(UNTIL_KEY)).toBeNull();
    expect(tab.getItem(UNLOCKED_KEY)).toBeNull();
    expect(lock.lockTimeout()).toBe(0);
    expect(lock.hideLockedChats()).toBe(false);
    expect([...record.keys()].sort()).toEqual(["zelk.lock.hideChats", TIMEOUT_KEY]);
  });
});

describe("the PIN asked before linking a device", () => {
  it("passes without a PIN or with the right one, and says why it refuses", async () => {
    const { lock } = lockWith();
    await expect(lock.requirePin("", 0)).resolves.toBeUndefined();
    await lock.setPin("2468");
    await expect(lock.requirePin("2468", 0)).resolves.toBeUndefined();
    for (let i = 1; i <= 5; i++) {
      await expect(lock.requirePin("1111", 0)).rejects.toMatchObject({ textKey: "lock.linkWrong" });
    }
    await expect(lock.requirePin("1111", 0)).rejects.toMatchObject({ textKey: "lock.linkWait" });
    await expect(lock.requirePin("2468", 1)).rejects.toMatchObject({ textKey: "lock.linkWait" });
  });
});

describe("when the client locks", () => {
  it.each([
    ["missing", undefined, 60_000],
    ["non-numeric", "soon", 60_000],
    ["negative", "-5", 60_000],
    ["zero", "0", 0],
    ["five minutes", "300000", 300_000],
  ])("a %s timeout reads as %i ms", (_case, stored, expected) => {
    const { lock } = lockWith(new Map(stored === undefined ? [] : [[TIMEOUT_KEY, stored]]));
    expect(lock.lockTimeout()).toBe(expected);
  });

  it.each([
    ["no PIN", { pin: false, unlocked: true, hiddenAgo: 999_999, timeout: 0 }, false],
    ["a tab never unlocked", { pin: true, unlocked: false, hiddenAgo: undefined, timeout: 60_000 }, true],
    ["an unlocked tab not hidden", { pin: true, unlocked: true, hiddenAgo: undefined, timeout: 0 }, false],
    [
      "hidden shorter than the delay",
      { pin: true, unlocked: true, hiddenAgo: 59_999, timeout: 60_000 },
      false,
    ],
    ["hidden as long as the delay", { pin: true, unlocked: true, hiddenAgo: 60_000, timeout: 60_000 }, true],
    ["any hiding with delay 0", { pin: true, unlocked: true, hiddenAgo: 0, timeout: 0 }, true],
  ])("showing the page again with %s", async (_case, given, locks) => {
    const { lock, tab } = lockWith();
    if (given.pin) await lock.setPin("2468");
    lock.setLockTimeout(given.timeout);
    if (!given.unlocked) tab.removeItem(UNLOCKED_KEY);
    else tab.setItem(UNLOCKED_KEY, "1");
    const now = 5_000_000;
    if (given.hiddenAgo !== undefined) lock.noteHidden(now - given.hiddenAgo);
    expect(lock.relockOnShow(now)).toBe(locks);
    expect(tab.getItem(UNLOCKED_KEY) === "1").toBe(given.unlocked && !locks);
  });

  it("a new tab starts locked, the tab that set the PIN does not, and unlocking drops the hidden time", async () => {
    const record = new Map<string, string>();
    const first = lockWith(record);
    await first.lock.setPin("2468");
    expect(first.lock.startsLocked()).toBe(false);
    const second = lockWith(record);
    expect(second.lock.startsLocked()).toBe(true);
    second.lock.noteHidden(1);
    second.lock.markUnlocked();
    expect(second.tab.getItem(HIDDEN_KEY)).toBeNull();
    expect(second.lock.startsLocked()).toBe(false);
  });

  it("keeps a set of locked chats", () => {
    const { lock } = lockWith();
    lock.setChatLocked("c1", true);
    lock.setChatLocked("c2", true);
    lock.setChatLocked("c1", false);
    expect([lock.isChatLocked("c1"), lock.isChatLocked("c2"), lock.isChatLocked("toString")]).toEqual([
      false,
      true,
      false,
    ]);
  });
});

describe("where the lock record lives", () => {
  it("keeps the PIN hash and salt in the encrypted store, never in plain storage", async () => {
    const env = memoryVaultEnvironment(new IDBFactory());
    const vault = createLocalVault(env);
    await vault.ready();
    const lock = createAppLock({
      record: vault,
      shared: () => env.plain,
      tab: () => new MemoryStorage(),
      randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
      derive: quickDerive,
      persist: () => vault.flush(),
    });
    await lock.setPin("2468");
    // Set and written at once: a reload right after setting the PIN keeps it.
    for (let i = 0; i < env.plain.length; i++) expect(env.plain.key(i)).not.toMatch(/^zelk\.lock\./);

    // The next page life reads it back from the encrypted snapshot.
    const next = createLocalVault(env);
    await next.ready();
    const reloaded = createAppLock({
      record: next,
      shared: () => env.plain,
      tab: () => new MemoryStorage(),
      randomBytes: (length) => crypto.getRandomValues(new Uint8Array(length)),
      derive: quickDerive,
    });
    expect(reloaded.startsLocked()).toBe(true);
    expect(await reloaded.verifyPin("2468", 0)).toBe(true);
  });
});
