import type { Session } from "../../session/sessionStore";
import type { ChatStore } from "./chat/chatStore";

export const SESSION_REFRESH_MS = 600_000;

/** What the main screen starts with its connection, each step injected so it can be replaced in tests. */
export interface ShellRuntimeSteps {
  chat: ChatStore;
  /** Prekey upkeep with the own-device log check; resolves to its stop function. */
  startPrekeyUpkeep(session: Session): Promise<() => void>;
  /** Copies the account's default-secret privacy setting into the local preference. */
  syncPrivacy(session: Session): Promise<void>;
  refreshSession(): Promise<unknown>;
}

const ignore = () => undefined;

/**
 * Starts the main screen's live work for one session's device: the connection, key upkeep, the privacy
 * copy and the periodic session refresh. Returns the function that stops all of it.
 */
export function startShellRuntime(session: Session, steps: ShellRuntimeSteps): () => void {
  let stopped = false;
  let stopUpkeep: () => void = ignore;
  steps.chat.getState().connect(session);
  steps
    .startPrekeyUpkeep(session)
    .then((stop) => {
      if (stopped) stop();
      else stopUpkeep = stop;
    })
    .catch(ignore);
  steps.syncPrivacy(session).catch(ignore);
  const refresh = setInterval(() => void steps.refreshSession().catch(ignore), SESSION_REFRESH_MS);
  return () => {
    stopped = true;
    clearInterval(refresh);
    stopUpkeep();
    steps.chat.getState().disconnect();
  };
}
