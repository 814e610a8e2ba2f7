import { encodedQuery, encodedSegment, serviceId } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

/** Drafts longer than this are cut before they are sent. */
export const DRAFT_MAX_CHARS = 4096;

export interface OutgoingMessage {
  client_id: string;
  kind: string;
  body: string | null;
  ciphertext: string | null;
  reply_to: string | null;
  ratchet_header: unknown;
}

export type RsvpChoice = "going" | "maybe" | "no";

/** The first 4096 UTF-16 units, without leaving half of a surrogate pair at the cut. */
export function draftBody(body: string): string {
  if (body.length <= DRAFT_MAX_CHARS) return body;
  const cut = body.slice(0, DRAFT_MAX_CHARS);
  return /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
}

function olderPage(beforeSeq: number | undefined, separator: "?" | "&"): string {
  return beforeSeq === undefined ? "" : `${separator}before_seq=${encodedQuery(beforeSeq)}`;
}

export function messageOperations(ctx: OperationContext) {
  const at = (conversation: string, rest: string) => `/v1/conversations/${serviceId(conversation)}${rest}`;
  const ofMessage = (conversation: string, message: string, action: string) =>
    at(conversation, `/messages/${serviceId(message)}/${action}`);

  return {
    messages: async (conversation: string, beforeSeq?: number) =>
      ctx.call<{ messages: ServiceRecord[] }>(
        "GET",
        at(conversation, `/messages${olderPage(beforeSeq, "?")}`),
      ),
    sharedMedia: async (conversation: string, tab: string, beforeSeq?: number) =>
      ctx.call<{ messages: ServiceRecord[] }>(
        "GET",
        at(conversation, `/shared?tab=${encodedQuery(tab)}${olderPage(beforeSeq, "&")}`),
      ),
    postMessage: async (conversation: string, message: OutgoingMessage) =>
      ctx.call<{ message: ServiceRecord }>("POST", at(conversation, "/messages"), {
        client_id: message.client_id,
        kind: message.kind,
        body: message.body,
        ciphertext: message.ciphertext,
        reply_to: message.reply_to,
        ratchet_header: message.ratchet_header,
      }),
    /** A 410 reply or the code "viewed" means the message was already opened. */
    openViewOnce: async (conversation: string, message: string) =>
      ctx.call("POST", ofMessage(conversation, message, "open")),
    searchHistory: (text: string) =>
      ctx.call<{ hits: ServiceRecord[] }>("GET", `/v1/messages/search?q=${encodedQuery(text)}`),
    stars: () => ctx.call<{ stars: { message_id: string; conversation_id: string }[] }>("GET", "/v1/stars"),
    setStar: async (message: string, starred: boolean) =>
      ctx.call(starred ? "PUT" : "DELETE", `/v1/messages/${serviceId(message)}/star`),
    votePoll: async (conversation: string, message: string, optionId: string) =>
      ctx.call<{ message: ServiceRecord }>("POST", ofMessage(conversation, message, "vote"), {
        option_id: optionId,
      }),
    eventRsvp: async (conversation: string, message: string, choice: RsvpChoice) =>
      ctx.call<{ message: ServiceRecord }>("POST", ofMessage(conversation, message, "rsvp"), { choice }),
    translate: (conversationId: string, text: string, target: string) =>
      ctx.call<{ text: string }>("POST", "/v1/translate", { conversation_id: conversationId, text, target }),
    transcribeVoice: async (conversation: string, message: string, language?: string) =>
      ctx.call<{ text: string }>(
        "POST",
        `/v1/conversations/${encodedSegment(conversation)}/messages/${encodedSegment(message)}/transcribe`,
        language ? { language } : {},
      ),
    drafts: () => ctx.call<{ drafts: { conversation_id: string; body: string }[] }>("GET", "/v1/drafts"),
    putDraft: async (conversation: string, body: string) =>
      ctx.call("PUT", at(conversation, "/draft"), { body: draftBody(body) }),
    scheduledList: () =>
      ctx.call<{ scheduled: { id: string; conversation_id: string; send_at: string; body: string }[] }>(
        "GET",
        "/v1/scheduled",
      ),
    addScheduled: async (conversation: string, body: string, sendAt: string) =>
      ctx.call("POST", at(conversation, "/scheduled"), { body, send_at: sendAt }),
    cancelScheduledOnServer: async (scheduled: string) =>
      ctx.call("DELETE", `/v1/scheduled/${encodedSegment(scheduled)}`),
    linkPreview: (url: string) =>
      ctx.call<{ title?: string; description?: string; image?: string }>(
        "GET",
        `/v1/links/preview?url=${encodedQuery(url)}`,
      ),
  };
}
