import { encodedSegment } from "../pathSegments";
import { apiRequest } from "../request";
import type { ServiceRecord } from "./context";

/** Guest call links, used without a session. */
export const guestCallLinks = {
  preview: async (link: string) => apiRequest<ServiceRecord>(`/v1/guest/call-links/${encodedSegment(link)}`),
  join: async (link: string, displayName: string) =>
    apiRequest<ServiceRecord>(`/v1/guest/call-links/${encodedSegment(link)}/join`, {
      method: "POST",
      body: JSON.stringify({ display_name: displayName }),
    }),
};
