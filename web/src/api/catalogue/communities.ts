import { encodedSegment } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

export function communityOperations(ctx: OperationContext) {
  const at = (community: string, rest = "") => `/v1/communities/${encodedSegment(community)}${rest}`;
  return {
    communities: () => ctx.call<{ communities: ServiceRecord[] }>("GET", "/v1/communities"),
    community: async (community: string) => ctx.call<{ community: ServiceRecord }>("GET", at(community)),
    createCommunity: (title: string, description: string) =>
      ctx.call<{ community: ServiceRecord }>("POST", "/v1/communities", { title, description }),
    addCommunityGroup: async (community: string, groupId: string) =>
      ctx.call("POST", at(community, "/groups"), { group_id: groupId }),
    removeCommunityGroup: async (community: string, group: string) =>
      ctx.call("DELETE", at(community, `/groups/${encodedSegment(group)}`)),
    joinCommunityGroup: async (community: string, group: string) =>
      ctx.call("POST", at(community, `/groups/${encodedSegment(group)}/join`)),
  };
}
