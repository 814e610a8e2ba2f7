import { setSlotLabel } from "./accounts";

interface LabelledUser {
  id?: unknown;
  username?: unknown;
  display_name?: unknown;
}

interface SessionHolder {
  session: { user?: LabelledUser | null } | null;
}

interface Subscribable<S> {
  subscribe(listener: (state: S) => void): () => void;
}

/** "Display Name (@username)", the user name standing in for an empty display name. */
export function slotLabelFor(user: LabelledUser): string {
  const username = typeof user.username === "string" ? user.username : "";
  const displayName =
    typeof user.display_name === "string" && user.display_name ? user.display_name : username;
  return `${displayName} (@${username})`;
}

/** Keeps the slot's label and user id in step with the signed-in user (never on the admin route). */
export function followSessionForSlotLabel<S extends SessionHolder>(
  store: Subscribable<S>,
  adminRoute: boolean,
): () => void {
  if (adminRoute) return () => undefined;
  return store.subscribe((state) => {
    const user = state.session?.user;
    if (user && typeof user.id === "string") setSlotLabel(slotLabelFor(user), user.id);
  });
}
