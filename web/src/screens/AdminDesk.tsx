import type { Session, SessionStore } from "../session/sessionStore";
import { AdminConsole } from "./admin/AdminConsole";

/** `messengerHref` is the web messenger's route, which the app knows. */
export function AdminDesk(props: { session: Session; store: SessionStore; messengerHref: string }) {
  return <AdminConsole {...props} />;
}
