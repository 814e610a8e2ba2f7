import { useState } from "preact/hooks";
import type { SessionStore } from "../session/sessionStore";

/** Signs out through the store, which queues the revocation when the service cannot be reached. */
export function SignOutButton({ label, store }: { label: string; store: SessionStore }) {
  const [leaving, setLeaving] = useState(false);
  const signOut = () => {
    setLeaving(true);
    // The view follows the store; the button only waits for it.
    void store
      .getState()
      .logout()
      .finally(() => setLeaving(false));
  };
  return (
    <button type="button" class="button" disabled={leaving} onClick={signOut}>
      {label}
    </button>
  );
}
