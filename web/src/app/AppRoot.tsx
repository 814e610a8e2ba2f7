import { useEffect, useState } from "preact/hooks";
import { useLanguage } from "../i18n/LanguageProvider";
import type { Session, SessionStore } from "../session/sessionStore";
import { useStore } from "../ui/useStore";
import { BootView } from "./BootView";
import { useBootText } from "./bootText";
import { installDiagnostics } from "./diagnostics";
import { lazyScreen } from "./lazyScreen";
import { guestCallLinkId, isAdminRoute, WEB_ROUTE } from "./routes";
import { SecurityNotices } from "./SecurityNotices";
import { useKeyboardInset } from "./useKeyboardInset";

const AuthScreen = lazyScreen(() => import("../screens/AuthScreen").then((m) => m.AuthScreen));
const LockGate = lazyScreen(() => import("../screens/LockGate").then((m) => m.LockGate));
const SetupAccount = lazyScreen(() => import("../screens/SetupAccount").then((m) => m.SetupAccount));
const Shell = lazyScreen(() => import("../screens/shell/Shell").then((m) => m.Shell));
const AdminDesk = lazyScreen(() => import("../screens/AdminDesk").then((m) => m.AdminDesk));
const AdminForbidden = lazyScreen(() => import("../screens/AdminForbidden").then((m) => m.AdminForbidden));
const GuestCallScreen = lazyScreen(() => import("../screens/GuestCallScreen").then((m) => m.GuestCallScreen));

const ADMIN_REFRESH_MS = 600_000;

function readGuestCallLinkId(): string | undefined {
  try {
    return guestCallLinkId();
  } catch {
    return undefined;
  }
}

/** Drops the whole query (the guest-call link with it) without a new history entry. */
function leaveGuestCall(): void {
  window.history.replaceState(window.history.state, "", `${window.location.pathname}${window.location.hash}`);
}

/** Decides which screen the client shows: boot view, guest call, sign-in, console or messenger. */
export function AppRoot({ store }: { store: SessionStore }) {
  useKeyboardInset();
  const session = useStore(store, (state) => state.session);
  const booting = useStore(store, (state) => state.booting);
  const bootText = useBootText();
  const texts = useLanguage().texts;
  const [adminRoute] = useState(() => isAdminRoute());
  const [guestCallId, setGuestCallId] = useState(readGuestCallLinkId);
  const accessToken = session?.access_token;
  const signedIn = session !== null;

  useEffect(() => (accessToken ? installDiagnostics(accessToken) : undefined), [accessToken]);

  useEffect(() => {
    void store.getState().boot();
  }, [store]);

  useEffect(() => {
    if (!adminRoute || !signedIn) return;
    const timer = setInterval(() => void store.getState().refresh(), ADMIN_REFRESH_MS);
    return () => clearInterval(timer);
  }, [adminRoute, signedIn, store]);

  // Nothing below the boot view renders before the dictionaries are in, so no key ever stands in for a text.
  if (booting || texts !== "loaded") return <BootView text={bootText} failed={texts === "failed"} />;

  if (guestCallId && !adminRoute) {
    const exit = () => {
      leaveGuestCall();
      setGuestCallId(undefined);
    };
    return <GuestCallScreen linkId={guestCallId} session={session} onExit={exit} />;
  }

  if (!session) return <AuthScreen variant={adminRoute ? "ops" : "app"} store={store} />;

  return (
    <LockGate session={session}>
      <SecurityNotices store={store} />
      {adminRoute ? (
        <AdminScreen session={session} store={store} />
      ) : (
        <Shell session={session} store={store} />
      )}
      {!adminRoute && session.user?.credentials_set === false && (
        <SetupAccount session={session} store={store} />
      )}
    </LockGate>
  );
}

function AdminScreen({ session, store }: { session: Session; store: SessionStore }) {
  return session.user?.is_admin === true ? (
    <AdminDesk session={session} store={store} messengerHref={WEB_ROUTE} />
  ) : (
    <AdminForbidden session={session} store={store} messengerHref={WEB_ROUTE} />
  );
}
