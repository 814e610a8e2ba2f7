import { encodedQuery, encodedSegment, serviceId } from "../pathSegments";
import type { OperationContext, ServiceRecord } from "./context";

/** What this client can open; sent with every prekey bundle. */
export const CLIENT_CAPS = ["wsv2", "pq1", "dr2"] as const;

export function keyOperations(ctx: OperationContext) {
  return {
    putKeys: (identityPubkey: string) => ctx.call("PUT", "/v1/me/keys", { identity_pubkey: identityPubkey }),
    putKeyBundle: (bundle: ServiceRecord) =>
      ctx.call<{ one_time_remaining: number }>("PUT", "/v1/keys", { ...bundle, caps: [...CLIENT_CAPS] }),
    keysStatus: () => ctx.call<{ one_time_remaining: number }>("GET", "/v1/keys/status"),
    keyBundle: async (user: string) =>
      ctx.call<{ bundle: ServiceRecord }>("GET", `/v1/keys/${serviceId(user)}`),
    deviceKeys: async (user: string) =>
      ctx.call<{ devices: ServiceRecord[] }>("GET", `/v1/keys/${encodedSegment(user)}/devices`),
    ktHead: () =>
      ctx.call<{ public_key: string; head: ServiceRecord; cosigs: unknown[] }>("GET", "/v1/kt/head"),
    ktProof: (user: string, device: string) =>
      ctx.call("GET", `/v1/kt/proof?user=${encodedQuery(user)}&device=${encodedQuery(device)}`),
    ktConsistency: (fromSize: number) => ctx.call("GET", `/v1/kt/consistency?from=${encodedQuery(fromSize)}`),
    ktMine: () => ctx.call<{ entries: { device_id: string; identity: string }[] }>("GET", "/v1/kt/mine"),
  };
}
