// Upload benchmark: the client's resumable upload loop (chunks sliced lazily from a file-backed Blob and sent
// with fetch) against curl streaming the same file in one request, both to the local service with its data on
// disk. Prints the median throughput of each, their ratio and the client's memory growth while uploading.
import { execFile } from "node:child_process";
import { openAsBlob } from "node:fs";
import { mkdtemp, open, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { startLocalService } from "../service/testing/startLocalService.mjs";
import { type ResumableTransport, resumableUpload } from "../web/src/api/resumableUpload";

const FILE_MIB = Number(process.env.UPLOAD_BENCH_MIB ?? 200);
const RUNS = Number(process.env.UPLOAD_BENCH_RUNS ?? 3);

async function writeTestFile(path: string, mib: number): Promise<void> {
  const file = await open(path, "w");
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < mib; i++) {
    for (let j = 0; j < block.length; j += 4) block.writeUInt32LE((i * 2654435761 + j * 40503) >>> 0, j);
    await file.write(block);
  }
  await file.close();
}

/** The service's resumable protocol over fetch, as the client speaks it. */
function transport(url: string, token: string): ResumableTransport<{ media: { id: string } }> {
  const auth = { Authorization: `Bearer ${token}`, "X-Platform": "linux" };
  const json = async <T,>(path: string, init: RequestInit = {}): Promise<T> => {
    const reply = await fetch(`${url}${path}`, { ...init, headers: { ...auth, ...(init.headers ?? {}) } });
    if (!reply.ok) throw new Error(`${path}: ${reply.status} ${await reply.text()}`);
    return reply.json() as Promise<T>;
  };
  return {
    create: (request) => json("/v1/media/uploads", { method: "POST", body: JSON.stringify(request) }),
    async append(id, offset, bytes) {
      const reply = await fetch(`${url}/v1/media/uploads/${id}`, {
        method: "PATCH",
        headers: { ...auth, "Upload-Offset": String(offset), "Content-Type": "application/octet-stream" },
        body: bytes,
      });
      const body = (await reply.json()) as { offset: number };
      if (reply.status === 409) return { conflictOffset: body.offset };
      if (!reply.ok) throw new Error(`append: ${reply.status}`);
      return { offset: body.offset };
    },
    status: (id) => json(`/v1/media/uploads/${id}`),
    complete: (id) => json(`/v1/media/uploads/${id}/complete`, { method: "POST" }),
    cancel: (id) => fetch(`${url}/v1/media/uploads/${id}`, { method: "DELETE", headers: auth }),
  };
}

async function clientUpload(url: string, token: string, path: string) {
  const blob = await openAsBlob(path, { type: "application/octet-stream" });
  const before = process.memoryUsage().rss;
  let peak = before;
  const sampler = setInterval(() => {
    peak = Math.max(peak, process.memoryUsage().rss);
  }, 20);
  const started = performance.now();
  await resumableUpload(blob, "bench.bin", blob.type, transport(url, token), {
    uploadLimit: 4 * 2 ** 30,
  });
  const seconds = (performance.now() - started) / 1000;
  clearInterval(sampler);
  return { seconds, rssGrowth: peak - before };
}

async function curlUpload(url: string, token: string, path: string, size: number): Promise<number> {
  const auth = { Authorization: `Bearer ${token}` };
  const created = (await (
    await fetch(`${url}/v1/media/uploads`, {
      method: "POST",
      headers: auth,
      body: JSON.stringify({ name: "bench.bin", mime: "application/octet-stream", size }),
    })
  ).json()) as { id: string };
  const started = performance.now();
  // -T streams the file from disk; one PATCH carries every byte.
  await promisify(execFile)("curl", [
    "-sS",
    "--fail",
    "-X",
    "PATCH",
    "-H",
    `Authorization: Bearer ${token}`,
    "-H",
    "Upload-Offset: 0",
    "-H",
    "Content-Type: application/octet-stream",
    "-T",
    path,
    `${url}/v1/media/uploads/${created.id}`,
  ]);
  const seconds = (performance.now() - started) / 1000;
  const done = await fetch(`${url}/v1/media/uploads/${created.id}/complete`, {
    method: "POST",
    headers: auth,
  });
  if (!done.ok) throw new Error(`curl upload incomplete: ${done.status}`);
  return seconds;
}

const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;
const mib = (bytes: number) => (bytes / 2 ** 20).toFixed(1);

const work = await mkdtemp(join(tmpdir(), "zelk-upload-bench-"));
const service = await startLocalService({ env: { ZELK_SERVICE_DATA: join(work, "service") } });
const { url } = service;
try {
  const filePath = join(work, "file.bin");
  await writeTestFile(filePath, FILE_MIB);
  const size = FILE_MIB * 2 ** 20;
  const session = (await (
    await fetch(`${url}/v1/test/session`, { method: "POST", body: JSON.stringify({ username: "bench" }) })
  ).json()) as { access_token: string };

  // One unmeasured round first: the service's and the client's code paths and the page cache warm up.
  await clientUpload(url, session.access_token, filePath);
  await curlUpload(url, session.access_token, filePath, size);

  const clientSeconds: number[] = [];
  const curlSeconds: number[] = [];
  const growth: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const client = await clientUpload(url, session.access_token, filePath);
    clientSeconds.push(client.seconds);
    growth.push(client.rssGrowth);
    curlSeconds.push(await curlUpload(url, session.access_token, filePath, size));
  }
  const clientRate = FILE_MIB / median(clientSeconds);
  const curlRate = FILE_MIB / median(curlSeconds);
  console.log(`upload ${FILE_MIB} MiB over loopback, median of ${RUNS} runs`);
  console.log(`  resumable client: ${clientRate.toFixed(0)} MiB/s (${median(clientSeconds).toFixed(2)} s)`);
  console.log(`  curl, one request: ${curlRate.toFixed(0)} MiB/s (${median(curlSeconds).toFixed(2)} s)`);
  console.log(`  ratio client/curl: ${(clientRate / curlRate).toFixed(2)}`);
  console.log(
    `  client RSS growth while uploading: max ${mib(Math.max(...growth))} MiB (file ${FILE_MIB} MiB)`,
  );
} finally {
  await service.stop();
  await rm(work, { recursive: true, force: true });
}
