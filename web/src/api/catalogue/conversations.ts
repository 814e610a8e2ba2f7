import { encodedQuery, encodedSegment, serviceId } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

type ConversationReply = { conversation: ServiceRecord };

export interface GroupPolicy {
  send_policy: "admins" | "all";
  slow_mode_sec: number;
  join_approval: boolean;
}

export function conversationOperations(ctx: OperationContext) {
  const at = (conversation: string, rest = "") => `/v1/conversations/${serviceId(conversation)}${rest}`;
  const post = async <T = ServiceRecord>(conversation: string, rest: string, body?: unknown) =>
    ctx.call<T>("POST", at(conversation, rest), body);

  return {
    conversations: () => ctx.call<{ conversations: ServiceRecord[] }>("GET", "/v1/conversations"),
    conversation: async (conversation: string) => ctx.call<ConversationReply>("GET", at(conversation)),
    openDirect: (userId: string, secret = false) =>
      ctx.call<ConversationReply>("POST", "/v1/conversations/direct", { user_id: userId, secret }),
    createGroup: (title: string, userIds: string[], encrypted = false) =>
      ctx.call<ConversationReply>("POST", "/v1/conversations/group", { title, user_ids: userIds, encrypted }),
    savedConversation: () => ctx.call<ConversationReply>("POST", "/v1/conversations/saved"),
    markUnread: (conversation: string) => post(conversation, "/unread"),
    setMuted: (conversation: string, muted: boolean) => post(conversation, "/mute", { muted }),
    setArchived: (conversation: string, archived: boolean) => post(conversation, "/archive", { archived }),
    setPinned: (conversation: string, pinned: boolean) => post(conversation, "/pin", { pinned }),
    setTheme: (conversation: string, theme: string) => post(conversation, "/theme", { theme }),
    clearChat: (conversation: string) => post(conversation, "/clear"),
    setDisappear: (conversation: string, seconds: number) => post(conversation, "/disappear", { seconds }),
    setGroupMeta: (conversation: string, title: string, description: string) =>
      post<ConversationReply>(conversation, "/meta", { title, description }),
    members: async (conversation: string) =>
      ctx.call<{ members: ServiceRecord[] }>("GET", at(conversation, "/members")),
    addMember: (conversation: string, userId: string) => post(conversation, "/members", { user_id: userId }),
    removeMember: async (conversation: string, user: string, ban = false) =>
      ctx.call("DELETE", at(conversation, `/members/${serviceId(user)}${ban ? "?ban=1" : ""}`)),
    setMemberRole: async (conversation: string, user: string, role: string) =>
      post(conversation, `/members/${serviceId(user)}/role`, { role }),
    setMemberNickname: async (conversation: string, user: string, nickname: string) =>
      post(conversation, `/members/${serviceId(user)}/nickname`, { nickname }),
    setGroupPolicy: (conversation: string, policy: GroupPolicy) =>
      post<ConversationReply>(conversation, "/policy", {
        send_policy: policy.send_policy,
        slow_mode_sec: policy.slow_mode_sec,
        join_approval: policy.join_approval,
      }),
    joinRequests: async (conversation: string) =>
      ctx.call<{ users: ServiceRecord[] }>("GET", at(conversation, "/join-requests")),
    decideJoin: async (conversation: string, user: string, approve: boolean) =>
      post(conversation, `/join-requests/${serviceId(user)}`, { approve }),
    bans: async (conversation: string) =>
      ctx.call<{ users: ServiceRecord[] }>("GET", at(conversation, "/bans")),
    unban: async (conversation: string, user: string) =>
      ctx.call("DELETE", at(conversation, `/bans/${serviceId(user)}`)),
    adminLog: async (conversation: string) =>
      ctx.call<{ log: ServiceRecord[] }>("GET", at(conversation, "/admin-log")),
    setProtect: (conversation: string, protect: boolean) =>
      post<ConversationReply>(conversation, "/protect", { protect }),
    setForum: (conversation: string, forum: boolean) =>
      post<ConversationReply>(conversation, "/forum", { forum }),
    acceptRequest: (conversation: string) => post(conversation, "/request/accept"),
    report: (targetId: string, conversationId: string, reason: string) =>
      ctx.call("POST", "/v1/reports", { target_id: targetId, conversation_id: conversationId, reason }),
    createChannel: (title: string, description: string, handle: string) =>
      ctx.call<ConversationReply>("POST", "/v1/channels", { title, description, handle }),
    searchChannels: (text: string) =>
      ctx.call<{ channels: ServiceRecord[] }>("GET", `/v1/channels?q=${encodedQuery(text)}`),
    /** No `conversation` in the reply when the join waits for approval. */
    joinChannel: async (channel: string) =>
      ctx.call<Partial<ConversationReply>>("POST", `/v1/channels/${encodedSegment(channel)}/join`),
    setChannelHandle: async (conversation: string, handle: string) =>
      ctx.call<ConversationReply>("PUT", at(conversation, "/handle"), { handle }),
    rotateInvite: (conversation: string, rotate = false) =>
      post<{ code: string }>(conversation, rotate ? "/invite?rotate=1" : "/invite"),
    revokeInvite: async (conversation: string) =>
      ctx.call<{ code: string }>("DELETE", at(conversation, "/invite")),
    previewInvite: async (code: string) =>
      ctx.call<{ invite: ServiceRecord }>("GET", `/v1/invites/${encodedSegment(code)}`),
    /** No `conversation` in the reply when the join waits for approval. */
    joinInvite: async (code: string) =>
      ctx.call<Partial<ConversationReply>>("POST", `/v1/invites/${encodedSegment(code)}/join`),
    /** An empty group id switches comments off. */
    setDiscussion: async (conversation: string, groupId: string) =>
      ctx.call<ConversationReply>("PUT", at(conversation, "/discussion"), { group_id: groupId }),
    joinDiscussion: (conversation: string) => post<ConversationReply>(conversation, "/discussion/join"),
    commentThread: async (conversation: string, message: string) =>
      ctx.call<{ thread: ServiceRecord; member: unknown }>(
        "GET",
        at(conversation, `/comments/${encodedSegment(message)}`),
      ),
  };
}
