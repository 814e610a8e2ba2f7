import { bytesToHex } from "@noble/hashes/utils.js";
import { KeyedError } from "../../i18n/keyedError";
import { waitAfterFailures, waitSeconds } from "./lockSchedule";
import { type DerivePin, hashPin, isCurrentForm, pbkdf2Pin, pinMatches } from "./pinHash";

// The lock record lives in the encrypted store, so the PIN cannot be tried offline without the vault key.
export const PIN_KEY = "zelk.lock.pin";
export const SALT_KEY = "zelk.lock.salt";
export const TIMEOUT_KEY = "zelk.lock.timeout";
export const CHATS_KEY = "zelk.lock.chats";
export const HIDE_CHATS_KEY = "zelk.lock.hideChats";
// Shared by the tabs of the slot in plain storage: they hold no secret.
export const FAILS_KEY = "zelk.lk.fails";
export const UNTIL_KEY = "zelk.lk.until";
// Per tab.
export const UNLOCKED_KEY = "zelk.lock.unlocked";
export const HIDDEN_KEY = "zelk.lock.hidden";

export const DEFAULT_TIMEOUT_MS = 60_000;
export const MIN_PIN_DIGITS = 4;
export const MAX_PIN_DIGITS = 8;

/** Where the lock keeps its values; every storage may be missing or throw. */
export interface AppLockEnvironment {
  /** The encrypted store, loaded. */
  record: {
    get(key: string): string | undefined;
    set(key: string, text: string): void;
    remove(key: string): void;
  };
  shared(): Pick<Storage, "getItem" | "setItem" | "removeItem"> | undefined;
  tab(): Pick<Storage, "getItem" | "setItem" | "removeItem"> | undefined;
  randomBytes(length: number): Uint8Array;
  derive?: DerivePin;
  /** Writes the record out at once: a PIN set or removed must not wait for the store's next write. */
  persist?(): Promise<void>;
}

export type AppLock = ReturnType<typeof createAppLock>;

export const pinDigits = (text: string) => text.replace(/\D/g, "");

export function createAppLock(env: AppLockEnvironment) {
  const guarded = <T>(work: () => T): T | undefined => {
    try {
      return work();
    } catch {
      return undefined;
    }
  };
  const recordGet = (key: string) => guarded(() => env.record.get(key)) ?? undefined;
  const recordSet = (key: string, text: string) => guarded(() => env.record.set(key, text));
  const recordRemove = (key: string) => guarded(() => env.record.remove(key));
  const sharedGet = (key: string) => guarded(() => env.shared()?.getItem(key)) ?? undefined;
  const sharedSet = (key: string, text: string) => guarded(() => env.shared()?.setItem(key, text));
  const sharedRemove = (key: string) => guarded(() => env.shared()?.removeItem(key));
  const tabGet = (key: string) => guarded(() => env.tab()?.getItem(key)) ?? undefined;
  const tabSet = (key: string, text: string) => guarded(() => env.tab()?.setItem(key, text));
  const tabRemove = (key: string) => guarded(() => env.tab()?.removeItem(key));
  // Entries are checked one after another: a burst of guesses cannot all pass the wait check at once.
  let verifying: Promise<unknown> = Promise.resolve();
  const derive = env.derive ?? pbkdf2Pin;
  const persist = () => env.persist?.().catch(() => undefined) ?? Promise.resolve();

  const hasPin = () => !!recordGet(PIN_KEY) && !!recordGet(SALT_KEY);

  function clearFailures(): void {
    sharedRemove(FAILS_KEY);
    sharedRemove(UNTIL_KEY);
  }

  function lockoutRemaining(now: number): number {
    const until = Number(sharedGet(UNTIL_KEY));
    return Number.isFinite(until) && until > now ? until - now : 0;
  }

  function markUnlocked(): void {
    tabSet(UNLOCKED_KEY, "1");
    tabRemove(HIDDEN_KEY);
  }

  async function setPin(text: string): Promise<void> {
    const pin = pinDigits(text);
    if (pin.length < MIN_PIN_DIGITS || pin.length > MAX_PIN_DIGITS) throw new KeyedError("lock.badLength");
    const salt = bytesToHex(env.randomBytes(16));
    const hash = await hashPin(pin, salt, undefined, derive);
    recordSet(SALT_KEY, salt);
    recordSet(PIN_KEY, hash);
    clearFailures();
    markUnlocked();
    await persist();
  }

  async function check(text: string, now: number): Promise<boolean> {
    const salt = recordGet(SALT_KEY);
    const stored = recordGet(PIN_KEY);
    if (!salt || !stored || lockoutRemaining(now) > 0) return false;
    const pin = pinDigits(text);
    if (await pinMatches(pin, salt, stored, derive)) {
      clearFailures();
      if (!isCurrentForm(stored)) recordSet(PIN_KEY, await hashPin(pin, salt, undefined, derive));
      return true;
    }
    const counted = Number(sharedGet(FAILS_KEY));
    const failures = (Number.isInteger(counted) && counted > 0 ? counted : 0) + 1;
    sharedSet(FAILS_KEY, String(failures));
    const wait = waitAfterFailures(failures);
    if (wait > 0) sharedSet(UNTIL_KEY, String(now + wait));
    return false;
  }

  function verifyPin(text: string, now: number): Promise<boolean> {
    const run = verifying.then(() => check(text, now));
    verifying = run.catch(() => undefined);
    return run;
  }

  function clearPin(): Promise<void> {
    recordRemove(PIN_KEY);
    recordRemove(SALT_KEY);
    recordRemove(CHATS_KEY);
    clearFailures();
    tabRemove(UNLOCKED_KEY);
    return persist();
  }

  function lockTimeout(): number {
    const text = recordGet(TIMEOUT_KEY);
    const value = text === undefined || text.trim() === "" ? Number.NaN : Number(text);
    return Number.isFinite(value) && value >= 0 ? value : DEFAULT_TIMEOUT_MS;
  }

  function lockedChats(): Record<string, true> {
    try {
      const value: unknown = JSON.parse(recordGet(CHATS_KEY) ?? "{}");
      return typeof value === "object" && value !== null && !Array.isArray(value)
        ? (value as Record<string, true>)
        : {};
    } catch {
      return {};
    }
  }

  const unlockedHere = () => tabGet(UNLOCKED_KEY) === "1";

  /** Asked before a new device is linked: passes without a PIN, else only with the right one. */
  async function requirePin(text: string, now: number): Promise<void> {
    if (!hasPin() || (await verifyPin(text, now))) return;
    throw new KeyedError(lockoutRemaining(now) > 0 ? "lock.linkWait" : "lock.linkWrong");
  }

  return {
    hasPin,
    setPin,
    verifyPin,
    lockoutRemaining,
    /** The seconds still to wait, shown after a refused entry; 0 when no wait runs. */
    lockoutSeconds: (now: number) => waitSeconds(lockoutRemaining(now)),
    clearPin,
    requirePin,
    lockTimeout,
    setLockTimeout: (ms: number) => recordSet(TIMEOUT_KEY, String(Math.max(0, Math.floor(ms) || 0))),
    hideLockedChats: () => recordGet(HIDE_CHATS_KEY) !== "0",
    setHideLockedChats: (hide: boolean) => recordSet(HIDE_CHATS_KEY, hide ? "1" : "0"),
    isChatLocked: (conversationId: string) => Object.hasOwn(lockedChats(), conversationId),
    setChatLocked(conversationId: string, locked: boolean): void {
      const chats = lockedChats();
      if (locked) chats[conversationId] = true;
      else delete chats[conversationId];
      recordSet(CHATS_KEY, JSON.stringify(chats));
    },
    /** Whether this tab starts behind the gate. */
    startsLocked: () => hasPin() && !unlockedHere(),
    markUnlocked,
    noteHidden: (now: number) => tabSet(HIDDEN_KEY, String(now)),
    /** Decided when the page shows again; true also takes this tab's unlocked mark away. */
    relockOnShow(now: number): boolean {
      if (!hasPin()) return false;
      const hiddenAt = Number(tabGet(HIDDEN_KEY) ?? Number.NaN);
      const timeout = lockTimeout();
      const lock =
        !unlockedHere() || (Number.isFinite(hiddenAt) && (timeout === 0 || now - hiddenAt >= timeout));
      if (lock) tabRemove(UNLOCKED_KEY);
      return lock;
    },
  };
}
