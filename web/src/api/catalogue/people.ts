import { encodedQuery, serviceId } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

/** One way of naming the person a friend request goes to, as the caller has it. */
export type FriendTarget =
  { user_id: string } | { username: string } | { email: string } | { phone: string } | { qr_token: string };

export function peopleOperations(ctx: OperationContext) {
  return {
    searchUsers: (text: string) =>
      ctx.call<{ users: ServiceRecord[] }>("GET", `/v1/users/search?q=${encodedQuery(text)}`),
    lookupPhones: (phones: string[]) =>
      ctx.call<{ users: ServiceRecord[] }>("POST", "/v1/contacts/lookup", { phones: [...phones] }),
    presence: async (user: string) =>
      ctx.call<{ presence: ServiceRecord }>("GET", `/v1/users/${serviceId(user)}/presence`),
    block: async (user: string) => ctx.call("POST", `/v1/users/${serviceId(user)}/block`),
    friends: () => ctx.call<{ friends: ServiceRecord[] }>("GET", "/v1/friends"),
    friendRequests: () =>
      ctx.call<{ incoming: ServiceRecord[]; outgoing: ServiceRecord[] }>("GET", "/v1/friends/requests"),
    sendFriendRequest: (target: FriendTarget) =>
      ctx.call<{ relation: "friend" | "incoming" | "outgoing"; user: ServiceRecord }>(
        "POST",
        "/v1/friends/request",
        target,
      ),
    acceptFriend: async (user: string) => ctx.call("POST", `/v1/friends/${serviceId(user)}/accept`),
    declineFriend: async (user: string) => ctx.call("POST", `/v1/friends/${serviceId(user)}/decline`),
    removeFriend: async (user: string) => ctx.call("DELETE", `/v1/friends/${serviceId(user)}`),
  };
}
