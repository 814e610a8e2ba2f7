import { serviceApi } from "../../api/catalogue";
import type { ApiSession } from "../../api/session";
import { mirrorDefaultSecret } from "./chatType";

/** Copies the account's default for new chats into the local preference; failures are ignored. */
export async function syncDefaultSecretPreference(session: ApiSession): Promise<void> {
  try {
    const reply = await serviceApi(session).privacy();
    mirrorDefaultSecret(reply.privacy, globalThis.localStorage);
  } catch {
    // The preference keeps its previous value until the next start or settings visit.
  }
}
