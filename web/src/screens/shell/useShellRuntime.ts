import { useEffect, useRef } from "preact/hooks";
import { pageKeys } from "../../crypto/identity/pageKeys";
import { syncDefaultSecretPreference } from "../../crypto/seal/defaultSecretPreference";
import type { Session, SessionStore } from "../../session/sessionStore";
import type { ChatStore } from "./chat/chatStore";
import { startShellRuntime } from "./shellRuntime";

/**
 * Runs the main screen's live work once per signed-in device: it starts on mount and stops on unmount
 * (sign-out included); a refreshed access token is handed to the connection for its next attempt.
 */
export function useShellRuntime(session: Session, store: SessionStore, chat: ChatStore): void {
  const latest = useRef(session);
  latest.current = session;
  const userId = session.user.id;
  const deviceId = session.device_id;

  useEffect(
    () =>
      startShellRuntime(latest.current, {
        chat,
        startPrekeyUpkeep: async (current) => (await pageKeys()).startPrekeyMaintenance(current),
        syncPrivacy: syncDefaultSecretPreference,
        refreshSession: () => store.getState().refresh(),
      }),
    [userId, deviceId, chat, store],
  );

  useEffect(() => {
    chat.getState().updateToken(session.access_token);
  }, [session.access_token, chat]);
}
