import type { ApiSession } from "../session";
import { accountOperations } from "./account";
import { adminOperations } from "./admin";
import { backupOperations } from "./backup";
import { botOperations } from "./bots";
import { callOperations } from "./calls";
import { communityOperations } from "./communities";
import { type CatalogueDependencies, operationContext } from "./context";
import { conversationOperations } from "./conversations";
import { keyOperations } from "./keys";
import { liveLocationOperations } from "./liveLocation";
import { mediaOperations } from "./media";
import { messageOperations } from "./messages";
import { passkeyOperations } from "./passkeys";
import { peopleOperations } from "./people";
import { pushOperations } from "./push";
import { statusOperations } from "./statuses";

/**
 * The signed-in operations of the service, built for one session. Every operation picks its token right
 * before sending, so an older session object of the same user and device sends the freshest token, and one
 * that outlived a sign-out or an account switch fails without sending. Building is cheap and holds no state.
 */
export function serviceApi(session: ApiSession, dependencies: CatalogueDependencies = {}) {
  const ctx = operationContext(session, dependencies);
  return {
    ...accountOperations(ctx),
    ...passkeyOperations(ctx),
    ...backupOperations(ctx),
    ...keyOperations(ctx),
    ...peopleOperations(ctx),
    ...conversationOperations(ctx),
    ...messageOperations(ctx),
    ...mediaOperations(ctx),
    ...liveLocationOperations(ctx),
    ...communityOperations(ctx),
    ...botOperations(ctx),
    ...statusOperations(ctx),
    ...callOperations(ctx),
    ...pushOperations(ctx),
    ...adminOperations(ctx),
  };
}

export type ServiceApi = ReturnType<typeof serviceApi>;

export type { CatalogueDependencies, ServiceRecord } from "./context";
export { guestCallLinks } from "./guest";
