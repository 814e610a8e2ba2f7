import { WEB_ROUTE } from "../app/routes";
import type { Session } from "../session/sessionStore";
import { PlaceholderCard } from "../ui/PlaceholderCard";

export function AdminForbidden(_props: { session: Session }) {
  return (
    <PlaceholderCard icon="lock" title="No access" text="This account cannot open the operations console.">
      <a class="button" href={WEB_ROUTE}>
        Open Zelk
      </a>
    </PlaceholderCard>
  );
}
