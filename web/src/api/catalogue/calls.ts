import { serviceId } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

export function callOperations(ctx: OperationContext) {
  const at = (conversation: string, rest: string) => `/v1/conversations/${serviceId(conversation)}${rest}`;
  return {
    calls: () => ctx.call<{ calls: ServiceRecord[] }>("GET", "/v1/calls"),
    setVoice: async (conversation: string, live: boolean) =>
      ctx.call<{ conversation: { voice_live?: boolean } & ServiceRecord }>(
        "POST",
        at(conversation, "/voice"),
        {
          live,
        },
      ),
    /** The connection grant for the call server. */
    voiceToken: async (conversation: string) =>
      ctx.call<ServiceRecord>("POST", at(conversation, "/voice/token")),
    callLink: async (conversation: string, options: { media?: "video"; guestAllowed?: boolean } = {}) =>
      ctx.call<{ id: string; url: string; guest_url: string }>("POST", at(conversation, "/call-link"), {
        ...(options.media ? { media: options.media } : {}),
        guest_allowed: options.guestAllowed ?? false,
      }),
    getCallLink: async (link: string) =>
      ctx.call<{ conversation_id: string; title: string; media: string }>(
        "GET",
        `/v1/call-links/${serviceId(link)}`,
      ),
    joinCallLink: async (link: string) =>
      ctx.call<ServiceRecord>("POST", `/v1/call-links/${serviceId(link)}/join`),
  };
}
