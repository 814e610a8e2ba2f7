import type { Session } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

export function GuestCallScreen({ onExit }: { linkId: string; session: Session | null; onExit: () => void }) {
  return (
    <PlaceholderCard icon="video" title="Call link" text="Joining calls from a link is coming.">
      <button type="button" class="button" onClick={onExit}>
        Open Zelk
      </button>
    </PlaceholderCard>
  );
}
