import type { Session } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

/** `messengerHref` is the web messenger's route, which the app knows. */
export function AdminForbidden({ messengerHref }: { session: Session; messengerHref: string }) {
  return (
    <PlaceholderCard icon="lock" title="No access" text="This account cannot open the operations console.">
      <a class="button" href={messengerHref}>
        Open Zelk
      </a>
    </PlaceholderCard>
  );
}
