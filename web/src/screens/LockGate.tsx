import type { Session } from "../session/sessionStore";

/** The app lock's gate; it shows nothing while no lock is set up. */
export function LockGate(_props: { session: Session }) {
  return null;
}
