import { createStore, type StoreApi } from "zustand/vanilla";
import type { Frame } from "../../../api/live/frameCodec";
import { LiveConnection, type LiveHandlers, type LiveStatus } from "../../../api/live/liveConnection";
import { installLiveSend } from "../../../api/live/liveSend";
import { outboxFailed } from "../../../api/live/outbox";
import type { Session } from "../../../session/sessionStore";
import { RunScope } from "./runScope";

/** What the chat store needs from the live connection. */
export interface LiveLink {
  connect(): void;
  close(): void;
  setToken(token: string): void;
  send(frame: Frame): boolean;
}

/** Where a received frame goes, with the session and connection scope it arrived under. */
export type FrameDispatcher = (frame: Frame, session: Session, scope: number) => void;

export interface ChatEnvironment {
  openLink(token: string, handlers: LiveHandlers, userId: string): LiveLink;
  failedFrames(userId: string): Frame[];
  installSendHook(send: (frame: Frame) => boolean): () => void;
  dispatch: FrameDispatcher;
}

export const browserChatEnvironment = (dispatch: FrameDispatcher = () => {}): ChatEnvironment => ({
  openLink: (token, handlers, userId) => new LiveConnection(token, handlers, userId),
  failedFrames: (userId) => outboxFailed(userId),
  installSendHook: installLiveSend,
  dispatch,
});

/** The newest retry frames kept (by client id). */
export const RETRY_FRAME_LIMIT = 256;

export interface ChatState {
  connected: boolean;
  /** Client id → last frame transmitted for that message, for a manual retry. */
  retryFrames: ReadonlyMap<string, Frame>;
  /** The connection scope: advanced by `connect` and `disconnect`. */
  readonly scope: RunScope;
  connect(session: Session): void;
  updateToken(token: string): void;
  disconnect(): void;
  /** Whether work started for `session` may still change state. */
  isConnectedSession(session: Session | null | undefined): boolean;
}

export type ChatStore = StoreApi<ChatState>;

const EMPTY_STATE = { connected: false, retryFrames: new Map<string, Frame>() };

/** The main screen's messaging state and its one live connection. */
export function createChatStore(env: ChatEnvironment): ChatStore {
  const scope = new RunScope();
  // Cleared with the connection scope: the secret-chat bundle fetches and the one-send-at-a-time guard.
  const bundleFetches = new RunScope();
  const sendGuard = new RunScope();
  let link: LiveLink | undefined;
  let connectedSession: Session | undefined;
  let removeSendHook: (() => void) | undefined;

  const newScope = () => {
    scope.reset();
    bundleFetches.reset();
    sendGuard.reset();
    return scope.current;
  };

  return createStore<ChatState>()((set) => ({
    ...EMPTY_STATE,
    scope,

    connect(session) {
      const userId = session.user.id;
      const failed = env.failedFrames(userId).slice(-RETRY_FRAME_LIMIT);
      set({ retryFrames: new Map(failed.map((frame) => [frame.id ?? "", frame])) });
      connectedSession = session;
      link?.close();
      removeSendHook?.();
      const current = newScope();
      const connection = env.openLink(
        session.access_token,
        {
          onStatus: (status: LiveStatus) => {
            if (scope.isCurrent(current)) set({ connected: status === "open" });
          },
          onFrame: (frame) => {
            if (scope.isCurrent(current) && connectedSession) env.dispatch(frame, connectedSession, current);
          },
        },
        userId,
      );
      link = connection;
      removeSendHook = env.installSendHook((frame) => connection.send(frame));
      connection.connect();
    },

    updateToken(token) {
      link?.setToken(token);
      if (connectedSession) connectedSession = { ...connectedSession, access_token: token };
    },

    disconnect() {
      newScope();
      link?.close();
      link = undefined;
      removeSendHook?.();
      removeSendHook = undefined;
      connectedSession = undefined;
      set({ ...EMPTY_STATE, retryFrames: new Map() });
    },

    isConnectedSession(session) {
      return (
        !!session &&
        !!connectedSession &&
        session.user?.id === connectedSession.user.id &&
        session.device_id === connectedSession.device_id
      );
    },
  }));
}
