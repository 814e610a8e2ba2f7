import type { ServiceContext } from "../context";
import { HttpError } from "../http";
import { bodyOf } from "../requestBody";

/**
 * Test control: a service that lies about who sent a message. A stored message is moved, as it is, into
 * a conversation under another sender, so clients can be shown to refuse an envelope whose device does
 * not belong to the named sender.
 */
export function registerMessageForging({ db, router }: ServiceContext): void {
  router.add("POST", "/v1/test/messages/forge", async (req) => {
    const body = await bodyOf(req);
    const { message_id, conversation_id, sender_id } = body;
    if (
      typeof message_id !== "string" ||
      typeof conversation_id !== "string" ||
      typeof sender_id !== "string"
    )
      throw new HttpError(400, "message_id, conversation_id ve sender_id gerekli", "bad_request");
    const moved = db.transaction(() => {
      const target = db.prepare("SELECT last_seq FROM conversations WHERE id = ?").get(conversation_id) as
        | { last_seq: number }
        | undefined;
      if (!target) return undefined;
      const seq = target.last_seq + 1;
      const changed = db
        .prepare("UPDATE messages SET conversation_id = ?, sender_id = ?, seq = ? WHERE id = ?")
        .run(conversation_id, sender_id, seq, message_id).changes;
      if (changed === 0) return undefined;
      db.prepare("UPDATE conversations SET last_seq = ? WHERE id = ?").run(seq, conversation_id);
      return seq;
    })();
    if (moved === undefined) throw new HttpError(404, "Mesaj ya da sohbet bulunamadı", "not_found");
    return { body: { seq: moved } };
  });
}
