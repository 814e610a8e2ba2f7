import { ApiError } from "./errors";
import { serviceId } from "./pathSegments";
import { failureFromBody, rawFailure, rawJsonRequest, rawRequest } from "./rawRequest";
import { parseReplyText } from "./request";
import {
  APPEND_FAILED_TEXT,
  type AppendOutcome,
  type ResumableOptions,
  type ResumableTransport,
  resumableUpload,
} from "./resumableUpload";
import { uploadLimit } from "./uploadLimit";

/** Files up to 24 MiB go in one request; larger ones use the resumable upload. */
export const ONE_REQUEST_LIMIT = 25_165_824;

export const UPLOAD_START_FAILED_TEXT = "Yükleme başlatılamadı";
export const UPLOAD_STATUS_FAILED_TEXT = "Yükleme durumu alınamadı";
export const UPLOAD_COMPLETE_FAILED_TEXT = "Yükleme tamamlanamadı";

export interface UploadedMedia {
  media: { id: string; url: string; [member: string]: unknown };
  kind: string;
  [member: string]: unknown;
}

export interface UploadMediaOptions {
  encrypted?: boolean;
  onProgress?: (sent: number, size: number) => void;
  signal?: AbortSignal;
}

type TokenSource = () => string;

function fileName(file: Blob): string {
  return typeof (file as File).name === "string" ? (file as File).name : "";
}

function oneRequestUpload(
  token: TokenSource,
  file: Blob,
  options: UploadMediaOptions,
): Promise<UploadedMedia> {
  const form = new FormData();
  if (options.encrypted) form.append("enc", "wmv1");
  form.append("file", file, fileName(file) || "file");
  return rawJsonRequest<UploadedMedia>(
    "/v1/media",
    { method: "POST", body: form, platform: true, signal: options.signal },
    token(),
    APPEND_FAILED_TEXT,
  );
}

/** The resumable upload protocol of the service over fetch. */
export function fetchUploadTransport(token: TokenSource): ResumableTransport<UploadedMedia> {
  const uploadPath = (id: string) => `/v1/media/uploads/${serviceId(id)}`;
  const json = { "Content-Type": "application/json; charset=utf-8" };
  return {
    async create(request) {
      const reply = await rawJsonRequest<{ id?: unknown; chunk?: unknown }>(
        "/v1/media/uploads",
        { method: "POST", body: JSON.stringify(request), headers: json, platform: true },
        token(),
        UPLOAD_START_FAILED_TEXT,
      );
      const { id, chunk } = reply;
      if (typeof id !== "string" || typeof chunk !== "number" || !Number.isSafeInteger(chunk) || chunk <= 0) {
        throw new ApiError(UPLOAD_START_FAILED_TEXT, 200);
      }
      return { id, chunk };
    },
    async append(id, offset, bytes, signal): Promise<AppendOutcome> {
      const response = await rawRequest(
        uploadPath(id),
        {
          method: "PATCH",
          body: bytes,
          headers: { "Upload-Offset": String(offset), "Content-Type": "application/octet-stream" },
          platform: true,
          signal,
        },
        token(),
        APPEND_FAILED_TEXT,
      );
      if (response.status === 409) {
        const body = parseReplyText(await response.text().catch(() => ""));
        const conflictOffset = body.offset;
        if (
          typeof conflictOffset === "number" &&
          Number.isSafeInteger(conflictOffset) &&
          conflictOffset >= 0
        ) {
          return { conflictOffset };
        }
        throw failureFromBody(409, body, APPEND_FAILED_TEXT);
      }
      if (!response.ok) throw await rawFailure(response, APPEND_FAILED_TEXT);
      const reply = parseReplyText(await response.text().catch(() => ""));
      if (typeof reply.offset !== "number") throw new ApiError(APPEND_FAILED_TEXT, response.status);
      return { offset: reply.offset };
    },
    status: (id) => rawJsonRequest(uploadPath(id), { platform: true }, token(), UPLOAD_STATUS_FAILED_TEXT),
    complete: (id) =>
      rawJsonRequest<UploadedMedia>(
        `${uploadPath(id)}/complete`,
        { method: "POST", platform: true },
        token(),
        UPLOAD_COMPLETE_FAILED_TEXT,
      ),
    cancel: (id) =>
      rawRequest(uploadPath(id), { method: "DELETE", platform: true }, token(), APPEND_FAILED_TEXT),
  };
}

/** Uploads a file as a media object: in one request up to 24 MiB, resumably above. */
export function uploadMedia(
  token: TokenSource,
  file: Blob,
  options: UploadMediaOptions & Pick<ResumableOptions, "retryLimit" | "backoffMs" | "sleep"> = {},
): Promise<UploadedMedia> {
  if (file.size <= ONE_REQUEST_LIMIT) return oneRequestUpload(token, file, options);
  return resumableUpload(
    file,
    fileName(file),
    file.type || "application/octet-stream",
    fetchUploadTransport(token),
    {
      ...options,
      uploadLimit: uploadLimit(),
    },
  );
}
