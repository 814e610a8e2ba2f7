import { ApiError } from "../errors";
import { serviceId } from "../pathSegments";
import { rawFailure, rawRequest } from "../rawRequest";
import { parseReplyText, readReplyText } from "../request";
import { stepUpHeaders } from "../stepUp";
import type { OperationContext, ServiceRecord } from "./context";

export const AVATAR_SIZE_TEXT = "Fotoğraf boyutu uygun değil";
export const AVATAR_FAILED_TEXT = "Profil fotoğrafı yüklenemedi";
export const AVATAR_DROPPED_TEXT = "Bağlantı koptu — tekrar dene";
export const EXPORT_FAILED_TEXT = "Dışa aktarma başarısız";
export const AVATAR_MIN_BYTES = 32;
export const AVATAR_MAX_BYTES = 3_000_000;
const AVATAR_REPEAT_DELAY_MS = 500;

export interface CredentialsForm {
  display_name: string;
  username: string;
  password: string;
  email: string;
  email_code: string;
}

export interface DeleteAccountForm {
  confirm: string;
  password?: string;
  reglock_pin?: string;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function accountOperations(ctx: OperationContext) {
  async function postAvatar(file: Blob): Promise<Response> {
    return rawRequest(
      "/v1/me/avatar",
      { method: "POST", body: file, headers: { "Content-Type": file.type || "image/jpeg" }, platform: true },
      ctx.token(),
      AVATAR_DROPPED_TEXT,
    );
  }

  return {
    me: () =>
      ctx.call<{ rotate_identity?: boolean; plan?: { file_bytes?: number } } & ServiceRecord>(
        "GET",
        "/v1/me",
      ),
    patchMe: (fields: ServiceRecord) => ctx.call<{ user: ServiceRecord }>("PATCH", "/v1/me", fields),
    setCredentials: (form: CredentialsForm) =>
      ctx.call<{ user: ServiceRecord }>("POST", "/v1/me/credentials", {
        display_name: form.display_name,
        username: form.username,
        password: form.password,
        email: form.email,
        email_code: form.email_code,
      }),
    /** Uploads a profile picture; a request that got no reply is repeated once after 500 ms. */
    async setAvatar(file: Blob): Promise<{ user: ServiceRecord }> {
      if (file.size < AVATAR_MIN_BYTES || file.size > AVATAR_MAX_BYTES)
        throw new ApiError(AVATAR_SIZE_TEXT, 0);
      let response: Response;
      try {
        response = await postAvatar(file);
      } catch (error) {
        if (!(error instanceof ApiError) || error.status !== 0) throw error;
        await wait(AVATAR_REPEAT_DELAY_MS);
        response = await postAvatar(file);
      }
      if (!response.ok) throw await rawFailure(response, AVATAR_FAILED_TEXT);
      return parseReplyText(await readReplyText(response).catch(() => "")) as { user: ServiceRecord };
    },
    clearAvatar: () => ctx.call<{ user: ServiceRecord }>("DELETE", "/v1/me/avatar"),
    meQr: () => ctx.call<{ payload: string; expires_in: number }>("GET", "/v1/me/qr"),
    rotateMeQr: () => ctx.call<{ payload: string; expires_in: number }>("POST", "/v1/me/qr/rotate"),
    privacy: () => ctx.call<{ privacy: ServiceRecord }>("GET", "/v1/me/privacy"),
    patchPrivacy: (fields: ServiceRecord) =>
      ctx.call<{ privacy: ServiceRecord }>("PATCH", "/v1/me/privacy", fields),
    /** The personal data export as a file. */
    async exportData(): Promise<Blob> {
      const response = await rawRequest("/v1/me/export", {}, ctx.token(), EXPORT_FAILED_TEXT);
      if (!response.ok) throw new ApiError(EXPORT_FAILED_TEXT, response.status);
      try {
        return await response.blob();
      } catch {
        throw new ApiError(EXPORT_FAILED_TEXT, 0, "network_error");
      }
    },
    deleteAccount: (form: DeleteAccountForm, stepUpToken?: string) =>
      ctx.call<ServiceRecord>(
        "DELETE",
        "/v1/me",
        {
          confirm: form.confirm,
          ...(form.password ? { password: form.password } : {}),
          ...(form.reglock_pin ? { reglock_pin: form.reglock_pin } : {}),
        },
        { headers: stepUpHeaders(stepUpToken) },
      ),
    changePassword: (currentPassword: string, newPassword: string) =>
      ctx.call<{ signed_out_devices: number }>("POST", "/v1/me/password", {
        current_password: currentPassword,
        new_password: newPassword,
      }),
    reglockStatus: () => ctx.call<{ enabled: boolean }>("GET", "/v1/me/reglock"),
    setReglock: (pin: string) => ctx.call<{ enabled: boolean }>("PUT", "/v1/me/reglock", { pin }),
    clearReglock: (pin: string) => ctx.call<{ enabled: boolean }>("DELETE", "/v1/me/reglock", { pin }),
    devices: () => ctx.call<{ devices: ServiceRecord[] }>("GET", "/v1/devices"),
    revokeDevice: async (device: string) => ctx.call("DELETE", `/v1/devices/${serviceId(device)}`),
  };
}
