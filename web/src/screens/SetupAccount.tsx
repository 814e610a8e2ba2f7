import type { Session } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

export function SetupAccount({ session }: { session: Session }) {
  return (
    <div class="overlay">
      <PlaceholderCard
        icon="edit"
        title="Complete your profile"
        text={`Choose a name and password for @${session.user.username ?? ""} here soon.`}
      />
    </div>
  );
}
