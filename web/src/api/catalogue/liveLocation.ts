import { encodedSegment } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

export interface LiveLocationStart {
  client_id: string;
  lat: number;
  lng: number;
  accuracy_m?: number;
  captured_at_ms: number;
  duration_sec: number;
}

type LiveLocationReply = { live_location: ServiceRecord };

export function liveLocationOperations(ctx: OperationContext) {
  const shares = (conversation: string, share?: string) =>
    `/v1/conversations/${encodedSegment(conversation)}/live-locations${share === undefined ? "" : `/${encodedSegment(share)}`}`;

  return {
    startLiveLocation: async (conversation: string, start: LiveLocationStart) =>
      ctx.call<LiveLocationReply>("POST", shares(conversation), {
        client_id: start.client_id,
        lat: start.lat,
        lng: start.lng,
        ...(start.accuracy_m === undefined ? {} : { accuracy_m: start.accuracy_m }),
        captured_at_ms: start.captured_at_ms,
        duration_sec: start.duration_sec,
      }),
    /** The code "stale_update" means the service already holds a newer position. */
    updateLiveLocation: async (conversation: string, share: string, update: ServiceRecord) =>
      ctx.call<LiveLocationReply & { message?: ServiceRecord }>("PATCH", shares(conversation, share), update),
    stopLiveLocation: async (conversation: string, share: string, sequence: number, capturedAtMs: number) =>
      ctx.call<LiveLocationReply & { message?: ServiceRecord }>(
        "POST",
        `${shares(conversation, share)}/stop`,
        {
          sequence,
          captured_at_ms: capturedAtMs,
        },
      ),
    liveLocation: async (conversation: string, share: string) =>
      ctx.call<LiveLocationReply>("GET", shares(conversation, share)),
    activeLiveLocations: async (conversation: string) =>
      ctx.call<{ live_locations: ServiceRecord[] }>("GET", shares(conversation)),
  };
}
