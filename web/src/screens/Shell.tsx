import type { Session } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

export function Shell({ session }: { session: Session }) {
  const name = session.user.display_name || session.user.username || "";
  return <PlaceholderCard icon="chat" title={`Zelk · ${name}`} text="Your conversations will appear here." />;
}
