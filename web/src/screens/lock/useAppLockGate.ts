import { useEffect, useState } from "preact/hooks";
import { appLockReady, pageAppLock } from "../../session/appLock/pageAppLock";

export type GatePhase = "loading" | "locked" | "open";

/**
 * Whether this tab shows the signed-in screens: undecided until the lock record has loaded, locked at
 * start without this tab's unlocked mark, and locked again when the page shows after a long enough hide.
 */
export function useAppLockGate(): { phase: GatePhase; unlocked(): void } {
  const [phase, setPhase] = useState<GatePhase>("loading");
  useEffect(() => {
    let live = true;
    const lock = pageAppLock();
    void appLockReady().then(() => {
      if (live) setPhase(lock.startsLocked() ? "locked" : "open");
    });
    const onVisibility = () => {
      if (document.visibilityState === "hidden") lock.noteHidden(Date.now());
      else if (lock.relockOnShow(Date.now())) setPhase("locked");
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      live = false;
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);
  return {
    phase,
    unlocked: () => {
      pageAppLock().markUnlocked();
      setPhase("open");
    },
  };
}
