import { encodedSegment } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

export function botOperations(ctx: OperationContext) {
  return {
    bots: () => ctx.call<{ bots: ({ user: ServiceRecord } & ServiceRecord)[] }>("GET", "/v1/bots"),
    /** The bot's token is in this reply only; it is never shown again. */
    createBot: (username: string, displayName: string) =>
      ctx.call<{ bot: { user: ServiceRecord; token: string } }>("POST", "/v1/bots", {
        username,
        display_name: displayName,
      }),
    rotateBotToken: async (bot: string) =>
      ctx.call<{ token: string }>("POST", `/v1/bots/${encodedSegment(bot)}/token`),
    deleteBot: async (bot: string) => ctx.call("DELETE", `/v1/bots/${encodedSegment(bot)}`),
    conversationBotCommands: async (conversation: string) =>
      ctx.call<{ commands: ServiceRecord[] }>(
        "GET",
        `/v1/conversations/${encodedSegment(conversation)}/bot-commands`,
      ),
    botCallback: async (conversation: string, message: string, data: string) =>
      ctx.call(
        "POST",
        `/v1/conversations/${encodedSegment(conversation)}/messages/${encodedSegment(message)}/bot-callback`,
        { data },
      ),
  };
}
