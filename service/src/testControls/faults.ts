import type { ServerResponse } from "node:http";
import type { ServiceContext } from "../context";
import { HttpError, type Request } from "../http";
import { bodyOf } from "../requestBody";

const whole = (value: unknown) => (typeof value === "number" && value >= 0 ? Math.floor(value) : 0);

/** Passes the first half of `expectedBytes` on, then cuts the connection (the bytes before the cut are kept). */
async function* cutHalfway(body: AsyncIterable<Buffer>, res: ServerResponse, expectedBytes: number) {
  let left = Math.floor(expectedBytes / 2);
  try {
    for await (const chunk of body) {
      if (chunk.length >= left) {
        if (left > 0) yield chunk.subarray(0, left);
        return;
      }
      left -= chunk.length;
      yield chunk;
    }
  } finally {
    res.destroy();
  }
}

/** Injected failures and canned replies, so clients can be tested against every reply they must survive. */
export function registerFaultControls({ router, faults }: ServiceContext): void {
  // After `after` more appends, the next `count` appends of resumable uploads fail: "drop" cuts the
  // connection halfway through the chunk (the bytes before the cut are kept), "error" answers 503 without a
  // message.
  router.add("POST", "/v1/test/faults/append", async (req) => {
    const body = await bodyOf(req);
    const kind = body.kind === "error" ? "error" : "drop";
    let skip = whole(body.after);
    let remaining = whole(body.count);
    faults.appendBody = (source, res, expectedBytes) => {
      if (remaining <= 0) return source;
      if (skip > 0) {
        skip -= 1;
        return source;
      }
      remaining -= 1;
      return kind === "error" ? "error" : cutHalfway(source, res, expectedBytes);
    };
    return { body: { count: whole(body.count), kind, after: whole(body.after) } };
  });
  // The chunk size that new resumable uploads hand out (null restores the default).
  router.add("POST", "/v1/test/media/chunk", async (req) => {
    const { bytes } = await bodyOf(req);
    faults.uploadChunkBytes = typeof bytes === "number" && bytes > 0 ? Math.floor(bytes) : undefined;
    return { body: { bytes: faults.uploadChunkBytes ?? null } };
  });
  // The next `hold` completions of resumable uploads wait until all of them have arrived, so they run
  // together; the next `crash` completions stop between moving the bytes and recording them.
  router.add("POST", "/v1/test/faults/complete", async (req) => {
    const body = await bodyOf(req);
    const hold = whole(body.hold);
    let crashes = whole(body.crash);
    let waiting = 0;
    let release: () => void = () => undefined;
    const together = new Promise<void>((done) => {
      release = done;
    });
    faults.holdCompletion = async () => {
      if (waiting >= hold) return;
      waiting += 1;
      if (waiting === hold) release();
      await together;
    };
    faults.afterUploadMove = () => {
      if (crashes <= 0) return;
      crashes -= 1;
      throw new HttpError(503, "Sunucu hatası", "injected_failure");
    };
    return { body: { hold, crash: whole(body.crash) } };
  });
  // Answers exactly the status, content type and body text named in the query.
  const cannedReply = (req: Request, res: ServerResponse) => {
    const query = req.url.searchParams;
    const status = Number(query.get("status") ?? 200);
    if (!Number.isInteger(status) || status < 200 || status > 599)
      throw new HttpError(400, "status", "bad_request");
    const text = query.get("body") ?? "";
    const headers: Record<string, string> = { "Content-Length": String(Buffer.byteLength(text)) };
    if (query.get("type")) headers["Content-Type"] = query.get("type") as string;
    res.writeHead(status, headers);
    res.end(status === 204 ? undefined : text);
    return "handled" as const;
  };
  for (const method of ["GET", "POST", "PUT", "PATCH", "DELETE"])
    router.add(method, "/v1/test/reply", cannedReply);
  // Reports the headers a request arrived with.
  router.add("GET", "/v1/test/echo", (req) => ({
    body: {
      authorization: req.headers.authorization ?? null,
      platform: req.headers["x-platform"] ?? null,
      content_type: req.headers["content-type"] ?? null,
    },
  }));
}
