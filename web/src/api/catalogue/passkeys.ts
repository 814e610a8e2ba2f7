import { encodedSegment } from "../pathSegments";
import { stepUpHeaders } from "../stepUp";
import type { OperationContext, ServiceRecord } from "./context";

export interface PasskeyRegistration {
  challenge_id: string;
  client_data_json: string;
  attestation_object: string;
  name: string;
}

export function passkeyOperations(ctx: OperationContext) {
  return {
    passkeys: () =>
      ctx.call<{ passkeys: { id: string; name: string; created_at: string }[] }>("GET", "/v1/auth/passkeys"),
    passkeyBegin: () =>
      ctx.call<{
        challenge: string;
        rp: ServiceRecord;
        user: ServiceRecord;
        exclude: unknown[];
        challenge_id: string;
      }>("POST", "/v1/auth/passkey/register/begin", {}),
    passkeyFinish: (registration: PasskeyRegistration) =>
      ctx.call("POST", "/v1/auth/passkey/register/finish", {
        challenge_id: registration.challenge_id,
        client_data_json: registration.client_data_json,
        attestation_object: registration.attestation_object,
        name: registration.name,
      }),
    deletePasskey: async (passkey: string, stepUpToken?: string) =>
      ctx.call("DELETE", `/v1/auth/passkeys/${encodedSegment(passkey)}`, undefined, {
        headers: stepUpHeaders(stepUpToken),
      }),
    stepUpPassword: (password: string) =>
      ctx.call<{ step_up_token: string }>("POST", "/v1/auth/step-up", { password }),
  };
}
