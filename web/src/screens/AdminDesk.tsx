import type { Session } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

export function AdminDesk(_props: { session: Session }) {
  return (
    <PlaceholderCard
      icon="shield"
      title="Operations desk"
      text="Service health and tools will appear here."
    />
  );
}
