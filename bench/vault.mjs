// Encrypted local store in Chromium: snapshot write and load time with 2,000 ratchet records and 20
// histories of 2,000 entries, the snapshot's size, and the longest main-thread task during a write
// (must stay under 50 ms).
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { launchWithProfile } from "./chromium.mjs";
import { bundleModule } from "./webBundle.mjs";

const webDir = resolve(import.meta.dirname, "../web");

const LONG_TASK_LIMIT_MS = 50;
const WRITE_ROUNDS = 5;

async function bundleVault() {
  const output = await bundleModule(join(webDir, "e2e/harness/pageVault.ts"), { fileName: "vault" });
  // The entry and the files it loads (the sealing worker), by path.
  return new Map(
    output.map((item) => [`/${item.fileName}`, item.type === "chunk" ? item.code : item.source]),
  );
}

const page = `<!doctype html><meta charset="utf-8"><script type="module">
import * as vault from "/vault.js";
window.longTasks = [];
new PerformanceObserver((list) => {
  for (const task of list.getEntries()) window.longTasks.push(task.duration);
}).observe({ type: "longtask", buffered: false });
window.vault = vault;
</script>`;

const files = await bundleVault();
const server = createServer((req, res) => {
  const file = files.get(req.url ?? "");
  if (file !== undefined) res.writeHead(200, { "Content-Type": "text/javascript" }).end(file);
  else res.writeHead(200, { "Content-Type": "text/html" }).end(page);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}/`;

const { context, close } = await launchWithProfile();
try {
  const tab = await context.newPage();
  const open = async () => {
    await tab.goto(origin);
    await tab.waitForFunction(() => window.vault !== undefined);
  };
  await open();

  const filled = await tab.evaluate(async () => {
    const { vault } = window;
    await vault.vaultReady();
    const filler = (n) => "x".repeat(n);
    for (let i = 0; i < 2000; i++) {
      vault.vaultSet(
        `brontavel.ratchet.peer${i}.device`,
        JSON.stringify({
          v: 2,
          rootKey: filler(44),
          sendChain: filler(44),
          recvChain: filler(44),
          dh: filler(44),
          n: i,
          skipped: [],
        }),
      );
    }
    for (let h = 0; h < 20; h++) {
      const entries = Array.from({ length: 2000 }, (_, i) => ({
        messageId: crypto.randomUUID(),
        clientId: crypto.randomUUID(),
        senderId: crypto.randomUUID(),
        kind: "text",
        body: `mesaj ${i} ${filler(80)}`,
        createdAt: new Date(1_700_000_000_000 + i * 1000).toISOString(),
      }));
      vault.vaultSet(
        `zelk.history.v1.owner|conv${h}`,
        JSON.stringify({ v: 1, ownerId: "owner", conversationId: `conv${h}`, entries }),
      );
    }
    await vault.flushVault();
    return Object.keys(vault.vaultSnapshot()).length;
  });

  const writes = [];
  for (let round = 0; round < WRITE_ROUNDS; round++) {
    writes.push(
      await tab.evaluate(async (round) => {
        const { vault } = window;
        await new Promise((done) => setTimeout(done, 100));
        window.longTasks.length = 0;
        const start = performance.now();
        vault.vaultSet("brontavel.ratchet.peer0.device", `state ${round}`);
        await vault.flushVault();
        const ms = performance.now() - start;
        await new Promise((done) => setTimeout(done, 50));
        return { ms, longest: Math.max(0, ...window.longTasks) };
      }, round),
    );
  }

  const snapshotBytes = await tab.evaluate(
    () =>
      new Promise((done, fail) => {
        const request = indexedDB.open("zelk-vault");
        request.onerror = () => fail(request.error);
        request.onsuccess = () => {
          const get = request.result.transaction("kv").objectStore("kv").get("blob");
          get.onsuccess = () => done(get.result.byteLength ?? get.result.size);
        };
      }),
  );

  await open();
  const load = await tab.evaluate(async () => {
    const start = performance.now();
    await window.vault.vaultReady();
    return { ms: performance.now() - start, keys: Object.keys(window.vault.vaultSnapshot()).length };
  });

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const longest = Math.max(...writes.map((write) => write.longest));
  console.log(`vault: ${filled} vaulted keys, snapshot ${(snapshotBytes / 1048576).toFixed(2)} MiB`);
  console.log(
    `vault: snapshot write ${median(writes.map((w) => w.ms)).toFixed(1)} ms (median of ${WRITE_ROUNDS})`,
  );
  console.log(`vault: load ${load.ms.toFixed(1)} ms (${load.keys} keys back)`);
  console.log(
    `vault: longest main-thread task during a write ${longest > 0 ? `${longest.toFixed(1)} ms` : `under ${LONG_TASK_LIMIT_MS} ms`}`,
  );
  if (longest > LONG_TASK_LIMIT_MS) {
    console.error(`vault: a write held the main thread for more than ${LONG_TASK_LIMIT_MS} ms`);
    process.exitCode = 1;
  }
} finally {
  await close();
  server.close();
}
