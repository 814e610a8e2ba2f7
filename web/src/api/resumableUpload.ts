// The resumable upload's loop over an injected transport, so it runs unchanged in tests and benchmarks.
import { DEFAULT_UPLOAD_LIMIT, uploadLimitText } from "./uploadLimit";

export const UPLOAD_CANCELLED_TEXT = "Yükleme iptal edildi";
export const EMPTY_FILE_TEXT = "Boş dosya yüklenemez";
export const APPEND_FAILED_TEXT = "Yükleme başarısız";

/** The part of a File or Blob the upload reads: slices are lazy, so the file is never copied whole. */
export interface UploadSource {
  readonly size: number;
  slice(start: number, end: number): Blob;
}

export type AppendOutcome = { offset: number } | { conflictOffset: number };

export interface ResumableTransport<Result> {
  create(request: {
    name: string;
    mime: string;
    size: number;
    enc?: "wmv1";
  }): Promise<{ id: string; chunk: number }>;
  /** A 2xx reply gives `offset`; a 409 naming the service's offset gives `conflictOffset`; else it throws. */
  append(id: string, offset: number, bytes: Blob, signal?: AbortSignal): Promise<AppendOutcome>;
  status(id: string): Promise<{ offset?: unknown }>;
  complete(id: string): Promise<Result>;
  cancel(id: string): Promise<unknown>;
}

export interface ResumableOptions {
  encrypted?: boolean;
  onProgress?: (sent: number, size: number) => void;
  signal?: AbortSignal;
  uploadLimit?: number;
  retryLimit?: number;
  backoffMs?: number;
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
}

export function uploadCancelledError(): DOMException {
  return new DOMException(UPLOAD_CANCELLED_TEXT, "AbortError");
}

function sleepUnlessAborted(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(uploadCancelledError());
    const onAbort = () => {
      clearTimeout(timer);
      reject(uploadCancelledError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

function isOffset(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

export async function resumableUpload<Result>(
  file: UploadSource,
  name: string,
  mime: string,
  transport: ResumableTransport<Result>,
  options: ResumableOptions = {},
): Promise<Result> {
  const { signal, onProgress } = options;
  const limit = options.uploadLimit ?? DEFAULT_UPLOAD_LIMIT;
  const retryLimit = options.retryLimit ?? 5;
  const backoffMs = options.backoffMs ?? 500;
  const sleep = options.sleep ?? sleepUnlessAborted;
  const size = file.size;
  if (size === 0) throw new Error(EMPTY_FILE_TEXT);
  if (size > limit) throw new Error(uploadLimitText(limit));

  const { id, chunk } = await transport.create({
    name,
    mime,
    size,
    ...(options.encrypted ? { enc: "wmv1" as const } : {}),
  });
  try {
    let offset = 0;
    let failures = 0;
    while (offset < size) {
      if (signal?.aborted) throw uploadCancelledError();
      try {
        const outcome = await transport.append(
          id,
          offset,
          file.slice(offset, Math.min(size, offset + chunk)),
          signal,
        );
        if ("conflictOffset" in outcome) {
          // A conflict that names our own offset would repeat forever: count it as a failure.
          if (outcome.conflictOffset === offset) throw new Error(APPEND_FAILED_TEXT);
          offset = outcome.conflictOffset;
        } else {
          // A success that does not move forward would also loop forever.
          if (outcome.offset <= offset) throw new Error(APPEND_FAILED_TEXT);
          offset = outcome.offset;
          failures = 0;
        }
      } catch (error) {
        failures += 1;
        if (signal?.aborted) throw uploadCancelledError();
        if (failures > retryLimit) throw error;
        await sleep(backoffMs * 2 ** (failures - 1), signal);
        try {
          const status = await transport.status(id);
          if (isOffset(status.offset)) offset = status.offset;
        } catch {
          // The next append finds out; its 409 names the service's offset.
        }
      }
      onProgress?.(Math.min(offset, size), size);
    }
    return await transport.complete(id);
  } catch (error) {
    await transport.cancel(id).catch(() => undefined);
    throw error;
  }
}
