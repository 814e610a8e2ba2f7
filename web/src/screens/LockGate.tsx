import type { ComponentChildren } from "preact";
import type { Session } from "../session/sessionStore";
import { LockScreen } from "./lock/LockScreen";
import { useAppLockGate } from "./lock/useAppLockGate";

/**
 * The app lock's gate over the signed-in screens. While locked (or while the lock record is still loading)
 * they are not rendered at all: nothing of them is in the page, focusable or read out.
 */
export function LockGate({ children }: { session: Session; children?: ComponentChildren }) {
  const gate = useAppLockGate();
  if (gate.phase === "loading") return null;
  if (gate.phase === "locked") return <LockScreen onUnlocked={gate.unlocked} />;
  return <>{children}</>;
}
