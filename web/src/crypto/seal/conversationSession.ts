import type { EnvelopeConversation, EnvelopeSession } from "../envelope/types";
import type { PrekeyBundle } from "../ratchet/types";

export interface ConversationSessionDeps {
  ratchet: {
    hasSession(sessionKey: string): boolean;
    initiateSession(sessionKey: string, bundle: PrekeyBundle): Promise<void>;
  };
  /** The peer's published bundle (GET "/v1/keys/" + user id). */
  fetchBundle(session: EnvelopeSession, userId: string): Promise<PrekeyBundle | undefined>;
  /** The transparency log's check of the bundle's keys as the peer's. */
  vouchBundle(
    session: EnvelopeSession,
    userId: string,
    bundle: PrekeyBundle,
    conversation: EnvelopeConversation,
  ): Promise<boolean>;
  /** Whether this session is still the connected one (same user and device). */
  isCurrentSession(session: EnvelopeSession): boolean;
}

export interface ConversationSessions {
  /** Sets up the per-conversation session of a secret chat when possible; failures are silent. */
  ensureConversationSession(session: EnvelopeSession, conversation: EnvelopeConversation): Promise<void>;
  /** A new connection scope: set-ups of the old one no longer finish and no longer join new calls. */
  renewConnectionScope(): void;
}

export function createConversationSessions(deps: ConversationSessionDeps): ConversationSessions {
  let scope = { running: new Map<string, Promise<void>>() };

  async function setUp(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
    peerId: string,
    owner: typeof scope,
  ): Promise<void> {
    const stillCurrent = () => scope === owner && deps.isCurrentSession(session);
    if (deps.ratchet.hasSession(conversation.id)) return;
    const bundle = await deps.fetchBundle(session, peerId);
    if (!bundle || !stillCurrent()) return;
    if (!(await deps.vouchBundle(session, peerId, bundle, conversation))) return;
    // The check waited on the network: a session may have arrived with a message meanwhile.
    if (!stillCurrent() || deps.ratchet.hasSession(conversation.id)) return;
    await deps.ratchet.initiateSession(conversation.id, bundle);
  }

  function ensureConversationSession(
    session: EnvelopeSession,
    conversation: EnvelopeConversation,
  ): Promise<void> {
    const peerId = conversation.peer?.id;
    if (conversation.type !== "secret" || !peerId || deps.ratchet.hasSession(conversation.id)) {
      return Promise.resolve();
    }
    const owner = scope;
    const key = `${session.user.id}:${conversation.id}`;
    const running = owner.running.get(key);
    if (running) return running;
    const run: Promise<void> = setUp(session, conversation, peerId, owner)
      .catch(() => undefined)
      .finally(() => {
        if (owner.running.get(key) === run) owner.running.delete(key);
      });
    owner.running.set(key, run);
    return run;
  }

  return {
    ensureConversationSession,
    renewConnectionScope() {
      scope = { running: new Map() };
    },
  };
}
