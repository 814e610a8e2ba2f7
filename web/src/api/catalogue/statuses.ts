import { serviceId } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

export function statusOperations(ctx: OperationContext) {
  return {
    statuses: () => ctx.call<{ statuses: ServiceRecord[] }>("GET", "/v1/statuses"),
    createStatus: (body: string, mediaId: string | null) =>
      ctx.call("POST", "/v1/statuses", { body, media_id: mediaId }),
    viewStatus: async (status: string) => ctx.call("POST", `/v1/statuses/${serviceId(status)}/view`),
    deleteStatus: async (status: string) => ctx.call("DELETE", `/v1/statuses/${serviceId(status)}`),
  };
}
