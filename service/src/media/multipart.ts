// A streaming reader of multipart/form-data bodies: part bodies flow to their sinks chunk by chunk, so a
// file is never held whole in memory.
import { HttpError } from "../http";

export interface PartInfo {
  name: string;
  filename: string | undefined;
  contentType: string;
}

/** Where a part's body goes; `write` may wait (backpressure). */
export interface PartSink {
  write(bytes: Buffer): Promise<void> | void;
  end(): Promise<void> | void;
}

const MAX_HEADER_BYTES = 16 * 1024;
const HEADER_END = Buffer.from("\r\n\r\n");

export function boundaryOf(contentType: string | undefined): string | undefined {
  const found = /^multipart\/form-data\s*;(?:.*;)?\s*boundary=(?:"([^"]+)"|([^\s;]+))/i.exec(
    contentType ?? "",
  );
  const boundary = found?.[1] ?? found?.[2];
  return boundary && boundary.length <= 70 ? boundary : undefined;
}

function badForm(): HttpError {
  return new HttpError(400, "Geçersiz form verisi", "bad_form");
}

function parsePartHeaders(text: string): PartInfo {
  let name: string | undefined;
  let filename: string | undefined;
  let contentType = "application/octet-stream";
  for (const line of text.split("\r\n")) {
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    const key = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    if (key === "content-disposition") {
      name = /(?:^|;)\s*name="([^"]*)"/i.exec(value)?.[1];
      filename = /(?:^|;)\s*filename="([^"]*)"/i.exec(value)?.[1];
    } else if (key === "content-type") {
      contentType = value;
    }
  }
  if (name === undefined) throw badForm();
  return { name, filename, contentType };
}

/**
 * Reads the parts of a multipart body in order. `onPart` returns the sink of each part's body (it may throw
 * to refuse the part). Fails with a 400 when the body is not a complete multipart body.
 */
export async function readMultipart(
  source: AsyncIterable<Buffer>,
  boundary: string,
  onPart: (part: PartInfo) => Promise<PartSink> | PartSink,
): Promise<void> {
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  // A leading line break lets the first boundary match the same delimiter as the others.
  let buffer: Buffer = Buffer.from("\r\n");
  type State = "preamble" | "afterDelimiter" | "headers" | "body" | "done";
  let state = "preamble" as State;
  let sink: PartSink | undefined;

  const step = async (): Promise<boolean> => {
    switch (state) {
      case "preamble": {
        const at = buffer.indexOf(delimiter);
        if (at < 0) {
          buffer = buffer.subarray(Math.max(0, buffer.length - delimiter.length));
          return false;
        }
        buffer = buffer.subarray(at + delimiter.length);
        state = "afterDelimiter";
        return true;
      }
      case "afterDelimiter": {
        if (buffer.length < 2) return false;
        const mark = buffer.subarray(0, 2).toString("latin1");
        buffer = buffer.subarray(2);
        if (mark === "--") state = "done";
        else if (mark === "\r\n") state = "headers";
        else throw badForm();
        return state !== "done";
      }
      case "headers": {
        const at = buffer.indexOf(HEADER_END);
        if (at < 0) {
          if (buffer.length > MAX_HEADER_BYTES) throw badForm();
          return false;
        }
        const info = parsePartHeaders(buffer.subarray(0, at).toString("utf8"));
        buffer = buffer.subarray(at + HEADER_END.length);
        sink = await onPart(info);
        state = "body";
        return true;
      }
      case "body": {
        const at = buffer.indexOf(delimiter);
        if (at < 0) {
          // Keep a tail that could be the start of the delimiter.
          const safe = buffer.length - (delimiter.length - 1);
          if (safe > 0) {
            await sink?.write(buffer.subarray(0, safe));
            buffer = buffer.subarray(safe);
          }
          return false;
        }
        if (at > 0) await sink?.write(buffer.subarray(0, at));
        await sink?.end();
        sink = undefined;
        buffer = buffer.subarray(at + delimiter.length);
        state = "afterDelimiter";
        return true;
      }
      default:
        return false;
    }
  };

  for await (const chunk of source) {
    if (state === "done") continue;
    buffer = buffer.length ? Buffer.concat([buffer, chunk]) : chunk;
    while (await step()) {}
  }
  if (state !== "done") throw badForm();
}
